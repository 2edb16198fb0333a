/*
 * Lays a title and a remedy out as a two-item caption column, built anew for each measurement and
 * each paint. Both go through one helper with the same padding, so the height reported for a width
 * matches the text drawn at it.
 */
#include "UI/Camera/FeedNotice.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/PlaceholderLook.h"

#include <QPainter>

#include <cmath>

namespace palomir {

namespace {

// A width the notice is laid out at before its owner gives it one.
constexpr int kFeedNoticeNaturalWidth = 240;

CaptionColumn feedNoticeColumn(const QString& title, const QString& remedy, qreal width)
{
    CaptionColumn column;
    column.spacing = FeedNotice::kSpacing;
    column.addText(FittedText::fit(title, PlaceholderLook::textFont(), width, FittedText::kAnyLines),
                   PlaceholderLook::textColour());
    column.addText(FittedText::fit(remedy, PlaceholderLook::textFont(), width, FittedText::kAnyLines),
                   PlaceholderLook::textColour());
    return column;
}

} // namespace

FeedNotice::FeedNotice(QString title, QString remedy, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), remedy_(std::move(remedy))
{
    // Clicks pass through to whatever lies beneath the notice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title_ + " " + remedy_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FeedNotice::heightForWidth(int width) const
{
    const qreal inner = width - 2 * kPadding;
    // Rounded up so the text isn't left short by a fraction: texts of 14.2 each plus 4 spacing and
    // 16 padding make 48.4, reported as 49.
    return int(std::ceil(feedNoticeColumn(title_, remedy_, inner).height() + 2 * kPadding));
}

QSize FeedNotice::sizeHint() const
{
    return {kFeedNoticeNaturalWidth, heightForWidth(kFeedNoticeNaturalWidth)};
}

void FeedNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    feedNoticeColumn(title_, remedy_, box.width()).paint(painter, box);
}

} // namespace palomir
