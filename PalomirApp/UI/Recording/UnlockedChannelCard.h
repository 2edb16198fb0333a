#pragma once

#include "UI/Design/Font.h"
#include "UI/Design/Symbol.h"

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class QComboBox;

namespace palomir {

class AppState;
class AudioMeter;
class RoundTileButton;
class TileOverlay;
class UnlockedSurface;

// The tile of a channel captured on its own (USB, NDI, RTSP, HTTP): its live picture with the
// input and recording tags and its meter, "No signal" over a picture that stopped, and, while the
// pointer is over the picture or the channel is selected, its record button; under it whether a
// picture comes (ticked only while pictures move and the channel says nothing stopped), the source
// and its format, for a USB camera the audio input pinned to it, and the channel's fault. A click on the
// picture selects or deselects the channel. While shown, the meter reads the channel's peaks
// every 0.125 s when it has sound, and otherwise keeps what it read last.
class UnlockedChannelCard : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMeterInterval {125};
    static constexpr qreal kRadius = 9;
    static constexpr qreal kRingInset = 2.5;
    static constexpr qreal kRingWidth = 1.5;
    static constexpr int kPictureInset = 8;
    static constexpr int kTagSpacing = 6;
    static constexpr int kRecordDiameter = 34;
    static constexpr int kRecordBottom = 12;
    static constexpr int kRowHorizontalPadding = 10;
    static constexpr int kStatusVerticalPadding = 8;
    static constexpr int kPinVerticalPadding = 6;
    static constexpr int kFaultBottom = 8;
    static constexpr int kRowSpacing = 8;
    static constexpr int kIndicatorSize = Font::kSmallestSize;
    static constexpr int kHeadphonesSize = Font::kSmallestSize;
    static constexpr int kMeterHeight = 78;

    UnlockedChannelCard(AppState& state, int channel, QWidget* parent = nullptr);

    // Re-reads the state.
    void refresh();

    int channel() const { return channel_; }
    bool isHovering() const { return hovering_; }
    bool isSelected() const { return selected_; }
    bool isRecording() const { return recording_; }
    bool isMetering() const { return meterTimer_.isActive(); }
    bool isRunning() const { return running_; }
    bool isNoSignal() const { return noSignal_; }
    // The picture indicator's symbol, colour and tooltip.
    struct Indicator {
        Symbol symbol;
        QColor colour;
        QString help;
    };
    Indicator indicator() const;
    QString indicatorHelp() const { return indicator().help; }
    QString sourceLabel() const { return sourceLabel_; }
    // Empty while the channel has no format.
    QString formatText() const { return format_; }
    QString faultText() const { return fault_; }
    bool showsPinRow() const { return isUSB_; }
    const std::vector<float>& audioLevels() const { return audioLevels_; }

    QRect pictureRect() const;
    QRect indicatorRect() const;

    UnlockedSurface& surface() const { return *surface_; }
    TileOverlay& overlay() const { return *overlay_; }
    AudioMeter& meter() const { return *meter_; }
    RoundTileButton& recordButton() const { return *record_; }
    QComboBox& pinPicker() const { return *pins_; }
    QWidget& pictureArea() const { return *picture_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static int pictureHeight(int width);
    static int statusHeight();
    int pinHeight() const;
    int faultHeight(int width) const;
    void readLevels();
    void refreshPins();
    void choosePin(int index);
    void refreshButton();
    void place();

    AppState& state_;
    const int channel_;
    bool hovering_ = false;
    bool pressed_ = false;
    bool selected_ = false;
    bool recording_ = false;
    bool running_ = false;
    bool noSignal_ = false;
    // The channel says it stopped sending or writing.
    bool stopped_ = false;
    bool hasAudio_ = false;
    bool isUSB_ = false;
    QString sourceLabel_;
    QString format_;
    QString fault_;
    std::vector<float> audioLevels_;
    std::vector<std::string> pinNames_;
    QWidget* picture_;
    UnlockedSurface* surface_;
    AudioMeter* meter_;
    RoundTileButton* record_;
    TileOverlay* overlay_;
    QComboBox* pins_;
    QTimer meterTimer_;
};

} // namespace palomir
