#include "UI/Shell/PageHost.h"

#include "UI/Shared/Page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace palomir {

PageHost::PageHost(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

PageHost::~PageHost()
{
    // Children are deleted after this: the page is still whole.
    leave();
    unwatchViewport();
}

void PageHost::unwatchViewport()
{
    if (pinnedColumn_ && scrollArea_)
        scrollArea_->verticalScrollBar()->removeEventFilter(this);
    pinnedColumn_ = nullptr;
    // A scroll area being deleted still sends its viewport's events: none may reach the host then.
    if (viewport_)
        viewport_->removeEventFilter(this);
    viewport_ = nullptr;
    scrollArea_ = nullptr;
}

void PageHost::place(Page* page, const Placement& placement)
{
    leave();
    unwatchViewport();
    // The page goes with its frame, now, so its destructor never runs while hidden by a close.
    delete std::exchange(frame_, nullptr);
    ++placements_;
    measureQueued_ = false;
    viewportHeight_ = 0;
    page_ = page;
    QWidget* pinned = placement.scrolls ? page->pinnedTop() : nullptr;
    QMargins insets = placement.insets;
    if (pinned)
        insets.setTop(page->layout() ? page->layout()->spacing() : 0);
    QWidget* column = this->column(page, insets, placement);
    if (placement.scrolls) {
        scrollArea_ = new QScrollArea(this);
        scrollArea_->setFrameShape(QFrame::NoFrame);
        scrollArea_->setWidgetResizable(true);
        scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scrollArea_->setWidget(column);
        // The window's background shows through (setWidget fills the page's column by default).
        scrollArea_->viewport()->setAutoFillBackground(false);
        column->setAutoFillBackground(false);
        viewport_ = scrollArea_->viewport();
        viewport_->installEventFilter(this);
        frame_ = scrollArea_;
        if (pinned) {
            // The scroll area first, so the page is deleted before the row it pinned.
            frame_ = new QWidget(this);
            auto* rows = new QVBoxLayout(frame_);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(0);
            scrollArea_->setParent(frame_);
            const QMargins top(placement.insets.left(), placement.insets.top(), placement.insets.right(), 0);
            pinnedColumn_ = this->column(pinned, top, {placement.insets, placement.maximumWidth, false});
            pinnedColumn_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            pinnedInsets_ = top;
            rows->addWidget(pinnedColumn_);
            rows->addWidget(scrollArea_, 1);
            scrollArea_->verticalScrollBar()->installEventFilter(this);
        }
    } else {
        frame_ = column;
    }
    layout()->addWidget(frame_);
    if (isVisible())
        appear();
}

QWidget* PageHost::column(QWidget* page, const QMargins& insets, const Placement& placement)
{
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(insets);
    rows->setSpacing(0);
    auto* centred = new QHBoxLayout;
    centred->setSpacing(0);
    // The page takes the width up to its limit; the two expanding spaces share what is left, so
    // a page at its limit sits in the middle.
    centred->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    centred->addWidget(page, 1);
    centred->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (placement.maximumWidth)
        page->setMaximumWidth(*placement.maximumWidth);
    // A scrolling page keeps its own height, from the top; a fixed one fills the area.
    rows->addLayout(centred, placement.scrolls ? 0 : 1);
    if (placement.scrolls)
        rows->addStretch(1);
    return column;
}

bool PageHost::eventFilter(QObject* watched, QEvent* event)
{
    // The pinned row keeps the scrolled page's width: it gives up the scroll bar's while one shows.
    if (pinnedColumn_ && scrollArea_ && watched == scrollArea_->verticalScrollBar()
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        QScrollBar* bar = scrollArea_->verticalScrollBar();
        pinnedColumn_->layout()->setContentsMargins(
            pinnedInsets_ + QMargins(0, 0, event->type() == QEvent::Show ? bar->sizeHint().width() : 0, 0));
    }
    // A layout pass may resize the viewport several times; the page hears the height it ends at.
    if (viewport_ && watched == viewport_ && event->type() == QEvent::Resize && !measureQueued_) {
        measureQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, placement = placements_] {
                // A page placed since has its own measurement coming.
                if (placement != placements_)
                    return;
                measureQueued_ = false;
                tellViewportHeight();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void PageHost::tellViewportHeight()
{
    if (!viewport_ || !page_)
        return;
    const int height = viewport_->height();
    if (height == viewportHeight_)
        return;
    viewportHeight_ = height;
    page_->setViewportHeight(height);
}

void PageHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appear();
}

void PageHost::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its page running; a closed one does not.
    if (!event->spontaneous())
        leave();
}

void PageHost::appear()
{
    if (appeared_ || !page_)
        return;
    appeared_ = true;
    page_->appear();
}

void PageHost::leave()
{
    if (!appeared_ || !page_)
        return;
    appeared_ = false;
    page_->leave();
}

} // namespace palomir

