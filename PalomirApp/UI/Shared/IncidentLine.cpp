/*
 * Draws one preflight finding as a symbol, a title and its advice side by side, both texts
 * wrapping. columns() computes the three rectangles for a width, and both heightForWidth() and
 * paintEvent() use it, so the height asked for matches what is drawn. setFinding() is the way in
 * for new content and starts both a new layout and a repaint.
 */
#include "UI/Shared/IncidentLine.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

// Shared by measuring and drawing; with different flags the text could wrap otherwise than
// measured and be cut off.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// A title takes at most this share of the width before it wraps; the advice gets the rest.
constexpr qreal kTitleShare = 0.45;

QRectF wrapped(const QFont& font, const QString& text, qreal left, qreal width)
{
    // The height of 1e6 leaves the text room to wrap freely; a width of at least 1 keeps the
    // rectangle valid in a very narrow row.
    const QRectF bounds =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e6), kTextFlags, text);
    return {left, 0, width, std::ceil(bounds.height())};
}

} // namespace

IncidentLine::IncidentLine(RecordingPreflight::Finding finding, QWidget* parent) : QWidget(parent)
{
    setFont(Font::caption());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask a widget for heightForWidth() only when its size policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFinding(std::move(finding));
}

void IncidentLine::setFinding(RecordingPreflight::Finding finding)
{
    // An empty accessible name means nothing was set yet, so the first finding gets through even
    // if it equals the default one. Afterwards the name holds at least the joining space.
    if (finding == finding_ && !accessibleName().isEmpty())
        return;
    finding_ = std::move(finding);
    setAccessibleName(QString::fromStdString(finding_.title + " " + finding_.advice));
    updateGeometry();
    update();
}

QColor IncidentLine::severityColor(RecordingPreflight::Severity severity)
{
    switch (severity) {
    case RecordingPreflight::Severity::ok:
        return Palette::ok();
    case RecordingPreflight::Severity::advisory:
        return Palette::warn();
    case RecordingPreflight::Severity::blocking:
        return Palette::live();
    }
    return Palette::warn();
}

QFont IncidentLine::titleFont() const
{
    QFont bold = font();
    bold.setWeight(QFont::Weight(Font::semibold));
    return bold;
}

IncidentLine::Columns IncidentLine::columns(int width) const
{
    const QFontMetricsF metrics(font());
    const qreal symbol = std::ceil(metrics.height());
    const QString title = QString::fromStdString(finding_.title);
    const qreal textWidth = std::max<qreal>(1, width - symbol - 2 * kSpacing);
    // The extra 1 keeps rounding from wrapping a title that fits. Were kSpacing 8, a width of 400
    // and a symbol of 16 would leave 368 for text and cap the title at 165; one measuring 100
    // takes 101, and the advice starts at 133 with 267.
    const qreal titleWidth = std::min(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(title)) + 1,
                                      std::floor(textWidth * kTitleShare));
    Columns made;
    made.symbol = QRectF(0, 0, symbol, symbol);
    made.title = wrapped(titleFont(), title, symbol + kSpacing, titleWidth);
    const qreal adviceLeft = made.title.right() + kSpacing;
    made.advice =
        wrapped(font(), QString::fromStdString(finding_.advice), adviceLeft, std::max<qreal>(1, width - adviceLeft));
    return made;
}

int IncidentLine::heightForWidth(int width) const
{
    const Columns laid = columns(width);
    return int(std::max({laid.symbol.height(), laid.title.height(), laid.advice.height()}));
}

QSize IncidentLine::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = metrics.height() + 2 * kSpacing
        + QFontMetricsF(titleFont()).horizontalAdvance(QString::fromStdString(finding_.title))
        + metrics.horizontalAdvance(QString::fromStdString(finding_.advice));
    // The 2 is slack for the rounding in columns(). A long title can still wrap at this width
    // because of its capped share, so the height is computed, not assumed to be one line.
    const int wide = int(std::ceil(width)) + 2;
    return {wide, heightForWidth(wide)};
}

QSize IncidentLine::minimumSizeHint() const
{
    // Eight line heights: a font 14 high gives 112.
    const int narrow = int(std::ceil(QFontMetricsF(font()).height())) * 8;
    return {narrow, heightForWidth(narrow)};
}

void IncidentLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Columns laid = columns(width());
    const QColor tone = severityColor(finding_.severity);
    // Only a blocking finding gets the octagon; the other severities share the triangle and differ
    // by color.
    const bool blocking = finding_.severity == RecordingPreflight::Severity::blocking;
    Symbols::paint(painter, blocking ? Symbol::ExclamationmarkOctagonFill : Symbol::ExclamationmarkTriangleFill,
                   laid.symbol.adjusted(1, 1, -1, -1), tone);
    painter.setFont(titleFont());
    painter.setPen(tone);
    painter.drawText(laid.title, kTextFlags, QString::fromStdString(finding_.title));
    painter.setFont(font());
    painter.setPen(Palette::muted());
    painter.drawText(laid.advice, kTextFlags, QString::fromStdString(finding_.advice));
}

} // namespace palomir
