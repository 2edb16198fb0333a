#pragma once

// A Qt header first: moc cannot read the standard <concepts> that UUID.h brings before one.
#include <QWidget>

#include "Models/MediaSlot.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "UI/Design/Font.h"

#include <QColor>
#include <QImage>

class QComboBox;

namespace palomir {

class AppState;
class ClipPoster;
class ClipTransport;
class ElidedLabel;
class FrameOutline;
class PalomirButton;
class SegmentedControl;
class SymbolButton;
class WholeSecondSlider;

// One tile of the slide row: a media slot's picture (its clip's poster, else its still, else the
// role's placeholder) over its name, role, panel keyer (while a panel is connected), and the
// lower third's on-air controls or the clip's transport, framed in its bus colour. A click on the
// picture lines the slot up on preview, or opens the chooser when the slot has no file; replace
// and remove show under the pointer. The slide row sets the slot and its flags at each change;
// every action goes to the state. Main thread only.
class SlotTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 9;
    // Short enough that a lower third's on-air button shows under the monitors in the smallest window.
    static constexpr int kPictureHeight = 64;
    static constexpr int kInset = 10;
    static constexpr int kRowSpacing = 7;
    static constexpr int kNameSpacing = 4;
    static constexpr int kPanelKeySpacing = 8;
    static constexpr int kPlaceholderSpacing = 3;
    static constexpr int kControlSymbol = Font::kSmallestSize;
    static constexpr int kControlSide = 18;
    static constexpr double kShortestFade = 1;
    static constexpr double kLongestFade = 5;
    // The panels' keyer buttons offered: "—" (none), then 1 … kPanelKeys.
    static constexpr int kPanelKeys = 4;

    struct Border {
        QColor colour;
        qreal width;
    };
    // Live or programme, else preview, else idle.
    static Border border(bool isLive, bool isPreview, bool isProgram);

    // `state` must outlive the tile; the slot's index stays its own.
    SlotTile(AppState& state, const MediaSlot& slot, QWidget* parent = nullptr);

    // The slot as it is now, with its bus flags; re-reads the state's clip, picture and panels.
    void setSlot(const MediaSlot& slot, bool isLive, bool isPreview, bool isProgram);
    // Runs the file chooser for the slot, by its role.
    void chooseFile();

    // The chooser's name filter and message for a role and slot name.
    static QString nameFilter(MediaSlot::Role role);
    static QString chooserMessage(MediaSlot::Role role, const QString& name);

    const MediaSlot& slot() const { return slot_; }
    bool isHovering() const { return hovering_; }
    QRect pictureRect() const;
    // The foot of the control that takes the slot to air: a lower third's on-air button, else the
    // role picker.
    int takeControlsBottom() const;
    const FrameOutline& outline() const { return *outline_; }
    // The slot's chosen file is still being copied: the tile says so, and its picture, role and
    // replace wait for it.
    bool isLoading() const;
    // What the picture area shows, for tests.
    enum class Content { poster, still, placeholder };
    Content content() const;
    ClipPoster& poster() const { return *poster_; }
    ElidedLabel& name() const { return *name_; }
    SymbolButton& replace() const { return *replace_; }
    SymbolButton& remove() const { return *remove_; }
    QComboBox& role() const { return *role_; }
    QWidget& panelKeyRow() const { return *panelKeyRow_; }
    QComboBox& panelKey() const { return *panelKey_; }
    QWidget& overlayControls() const { return *overlay_; }
    PalomirButton& onAir() const { return *onAir_; }
    SegmentedControl& transition() const { return *transition_; }
    WholeSecondSlider& fade() const { return *fade_; }
    // Null until the slot's clip is loaded.
    ClipTransport* transport() const { return transport_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* makeNameRow();
    QWidget* makePanelKeyRow();
    QWidget* makeOverlayControls();
    void refreshPicture();
    void refreshControls();
    void refreshOverlay();
    void refreshTransport();
    void showHoverControls();
    void clickPicture();
    void confirmRemoval();
    void drawPlaceholder(QPainter& painter, const QRect& area) const;

    AppState& state_;
    MediaSlot slot_;
    bool isLive_ = false;
    bool isPreview_ = false;
    bool isProgram_ = false;
    bool hovering_ = false;
    bool pressedInPicture_ = false;
    PixelBufferRef still_;
    QImage stillImage_;
    QWidget* picture_;
    ClipPoster* poster_;
    ElidedLabel* name_;
    SymbolButton* replace_;
    SymbolButton* remove_;
    QComboBox* role_;
    QWidget* panelKeyRow_;
    QComboBox* panelKey_;
    QWidget* overlay_;
    PalomirButton* onAir_;
    SegmentedControl* transition_;
    WholeSecondSlider* fade_;
    ClipTransport* transport_ = nullptr;
    QWidget* controls_;
    FrameOutline* outline_;
};

} // namespace palomir
