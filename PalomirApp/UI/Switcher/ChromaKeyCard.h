#pragma once

#include "Models/ChromaKey.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "UI/Design/PalomirCard.h"

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace palomir {

class AppState;
class PalomirButton;
class Switch;
struct MediaSlot;

// The last row of the Switcher page: the compositor's chroma key for lower thirds. A switch turns
// the key on or off alone; while on, the first lower third that has a file shows keyed over a
// checkerboard beside the key colour (a swatch that opens the colour chooser, and three presets)
// and the threshold and edge softness sliders. The settings live in the compositor for the run:
// each write goes there and is followed by the switcher's change notice. Main thread only.
class ChromaKeyCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr int kBodySpacing = 16;
    static constexpr int kBodyTop = 12;
    static constexpr int kPreviewSpacing = 5;
    static constexpr QSize kPreviewSize {260, 146};
    static constexpr qreal kPreviewRadius = 6;
    static constexpr int kMessageInset = 8;
    static constexpr int kControlSpacing = 10;
    static constexpr int kColourRowSpacing = 8;
    static constexpr int kSliderRowSpacing = 2;
    static constexpr int kValueWidth = 38;
    static constexpr QSize kSwatchSize {44, 22};
    static constexpr int kSliderSteps = 1000;
    // Threshold and edge softness ranges.
    static constexpr double kThresholdLowest = 0.05;
    static constexpr double kThresholdHighest = 0.9;
    static constexpr double kSoftnessLowest = 0;
    static constexpr double kSoftnessHighest = 0.4;

    // `state` must outlive the card.
    explicit ChromaKeyCard(AppState& state, QWidget* parent = nullptr);

    void refresh();

    // The lower third previewed: the first overlay slot with a file, in list order.
    static std::optional<MediaSlot> overlaySlot(AppState& state);
    // The value beside a slider.
    static QString valueText(double value);

    Switch& enable() const { return *enable_; }
    QWidget& body() const { return *body_; }
    QWidget& picture() const { return *picture_; }
    QLabel& keyed() const { return *keyed_; }
    QLabel& message() const { return *message_; }
    QToolButton& swatch() const { return *swatch_; }
    PalomirButton& green() const { return *green_; }
    PalomirButton& blue() const { return *blue_; }
    PalomirButton& black() const { return *black_; }
    QSlider& threshold() const { return *threshold_.slider; }
    QSlider& softness() const { return *softness_.slider; }
    QLabel& thresholdValue() const { return *threshold_.value; }
    QLabel& softnessValue() const { return *softness_.value; }
    // A slider's value as the key reads it.
    static double sliderValue(const QSlider& slider, double lowest, double highest);

private:
    struct KeySlider {
        QLabel* title = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        double lowest = 0;
        double highest = 1;
    };

    QWidget* makeHeader();
    QWidget* makeBody();
    QWidget* makePreview(QWidget* parent);
    QWidget* makeControls(QWidget* parent);
    QWidget* makeSlider(KeySlider& slider, const QString& title, const QString& note, double ChromaKey::*field,
                        QWidget* parent);
    PalomirButton* makePreset(const QString& title, ChromaKey (*preset)(), QWidget* parent);
    void write(const std::function<void(ChromaKey&)>& change);
    void chooseColour();
    void refreshPreview();
    void showPreview(const PixelBufferRef& image, bool slot);
    void refreshSwatch(const ChromaKey& key);
    static void showSlider(KeySlider& slider, double value);

    AppState& state_;
    Switch* enable_;
    QWidget* body_;
    QWidget* picture_;
    QLabel* keyed_;
    QLabel* message_;
    // Keyed previews asked for; one coming back after a later ask is not shown.
    std::uint64_t previewsAsked_ = 0;
    QToolButton* swatch_;
    PalomirButton* green_;
    PalomirButton* blue_;
    PalomirButton* black_;
    KeySlider threshold_;
    KeySlider softness_;
};

} // namespace palomir
