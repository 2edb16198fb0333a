#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include <QWidget>

#include "PixelBuffer/PixelBufferRef.h"
#include "Support/UUID.h"

#include <optional>

namespace palomir {

class AppState;
class FrameOutline;
class PresetNameField;
class PresetPicture;

// One preset tile of the preset rail: the picture button over the preset's name field, 112 tall
// unless the rail is short, clipped to radius 9. Warn-tinted while the rail stores; hovered, it lights in the accent (or
// the warning colour while storing). Main thread only.
class PresetButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 112;
    // The shortest a short rail makes a tile: its name whole, a strip of its picture.
    static constexpr int kShortestHeight = 70;
    static constexpr qreal kCornerRadius = 9;

    // `state` must outlive the tile.
    PresetButton(AppState& state, std::optional<UUID> camera, int number, QWidget* parent = nullptr);

    // The trimmed name, " — preset " and the number; "Preset " and the number for a blank name.
    static QString accessibilityName(const QString& name, int number);

    // The tile's height; only the picture gives up what it loses.
    void setTileHeight(int height);

    // Re-reads the stored name (unless it is being edited) and the thumbnail.
    void refresh(bool storing);

    int number() const { return number_; }
    bool isStoring() const { return storing_; }
    PresetPicture& picture() const { return *picture_; }
    PresetNameField& nameField() const { return *nameField_; }

signals:
    // The picture was clicked or activated.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    AppState& state_;
    std::optional<UUID> camera_;
    int number_;
    bool storing_ = false;
    bool hovering_ = false;
    PresetPicture* picture_;
    PresetNameField* nameField_;
    FrameOutline* outline_;
};

} // namespace palomir
