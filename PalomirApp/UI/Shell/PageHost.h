#pragma once

#include "UI/Shared/Page.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QScrollArea;

namespace palomir {

// The area that shows one page at a time. Every page placed replaces the previous one, which
// leaves and is deleted first; a scrolling placement gets a new scroll area each time, so a new
// page starts at its top. The page appears once it is placed in a shown host, or when the host is
// next shown; it leaves when the host's window closes and before it is replaced. A scrolling page's
// pinned top row sits above the scroll area, out of the scrolling. Main thread only.
class PageHost : public QWidget {
    Q_OBJECT

public:
    struct Placement {
        QMargins insets;
        // No limit when none; the page is centred in the width when it has one.
        std::optional<int> maximumWidth;
        // In a vertical scroll area, told the area's visible height; else filling the height.
        bool scrolls = false;
    };

    explicit PageHost(QWidget* parent = nullptr);
    ~PageHost() override;

    // Takes `page`.
    void place(Page* page, const Placement& placement);
    Page* page() const { return page_; }
    // The scroll area of a scrolling placement, else null.
    QScrollArea* scrollArea() const { return scrollArea_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appear();
    void leave();
    static QWidget* column(QWidget* content, const QMargins& insets, const Placement& placement);
    void tellViewportHeight();
    void unwatchViewport();

    QPointer<Page> page_;
    // What holds the page: the scroll area or the column.
    QWidget* frame_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QPointer<QWidget> viewport_;
    // The column holding the page's pinned row, above the scroll area, and its insets.
    QWidget* pinnedColumn_ = nullptr;
    QMargins pinnedInsets_;
    bool appeared_ = false;
    int viewportHeight_ = 0;
    bool measureQueued_ = false;
    // Counts the pages placed, so a measurement queued for one is dropped for the next.
    std::uint64_t placements_ = 0;
};

} // namespace palomir
