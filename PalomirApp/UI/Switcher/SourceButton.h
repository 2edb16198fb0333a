#pragma once

#include "Engines/Program/ProgramCompositor.h"
#include "UI/Design/Font.h"
#include "UI/Design/PaintCache.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace palomir {

class AppState;
class FrameOutline;
class SymbolButton;
class SwitcherSourceSurface;

// One tile of the switcher's source grid: a 16:9 thumbnail (a channel's live picture, else the
// "tv.slash" symbol) over its label, in the colours of the bus that holds it (programme first).
// A click anywhere runs clicked(); while the pointer is over a tile that can be removed, a remove
// control ends its label row and runs the remove action alone. A channel whose pictures stopped
// carries its mark ("No signal", "Reconnecting…") in the warning colour over its thumbnail, drawn by
// the thumbnail's own paint, and tells it to a screen reader, which hears the label and the bus
// ("Camera 1, on air"). Main thread only.
class SourceButton : public QAbstractButton {
    Q_OBJECT
public:
    using Source = ProgramCompositor::Source;
    using Remove = std::function<void()>;

    static constexpr qreal kRadius = 9;
    static constexpr int kLabelInsetX = 10;
    static constexpr int kLabelInsetY = 7;
    static constexpr int kRowSpacing = 4;
    static constexpr int kRemoveSymbolSize = Font::kSmallestSize;

    struct Look {
        QColor background;
        QColor border;
        qreal borderWidth;
        QColor label;
    };
    // The state table: programme, else preview, else idle.
    static Look look(bool isProgram, bool isPreview);

    // `state` must outlive the button.
    SourceButton(AppState& state, Source source, QWidget* parent = nullptr);

    const Source& source() const { return source_; }
    void setLabel(const QString& label);
    // The label as drawn under the thumbnail, shortened at its head to the room there is.
    QString shownLabel() const;
    void setBuses(bool isProgram, bool isPreview);
    // None: no remove control, even under the pointer.
    void setRemove(Remove remove);
    // The words marked over the thumbnail; empty for none.
    void setMark(const QString& words);
    const QString& mark() const { return mark_; }
    bool isNoSignal() const;
    // Where the mark lies in the button; empty without it.
    QRect markRect() const;

    bool isProgram() const { return isProgram_; }
    bool isPreview() const { return isPreview_; }
    bool isHovering() const { return hovering_; }
    SymbolButton& removeControl() const { return *removeControl_; }
    // The live thumbnail of a channel source; null for black and slots.
    SwitcherSourceSurface* surface() const { return surface_; }
    QRect thumbnailRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    int labelRowHeight() const;
    QRect labelRect() const;
    void place();
    void tellWords();
    void showRemoveControl();

    Source source_;
    bool isProgram_ = false;
    bool isPreview_ = false;
    bool hovering_ = false;
    QString mark_;
    PaintCache markPaint_; // the mark as drawn over the thumbnail
    Remove remove_;
    SwitcherSourceSurface* surface_ = nullptr;
    SymbolButton* removeControl_;
    FrameOutline* outline_;
};

} // namespace palomir
