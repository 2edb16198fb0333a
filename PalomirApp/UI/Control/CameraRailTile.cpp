/*
 * Draws one camera as a live picture with a hand-painted footer, and turns pointer and key input
 * into activation or a drag. The picture is a child widget over the upper part; paintEvent fills
 * the background and draws the footer below it. The rail pushes new data in through setCamera, and
 * hover comes from enter and leave events; both end in updateOutline. Mouse and drop events go to
 * the gestures object, and the tile itself only emits activated, leaving the selecting to its
 * listener.
 */
#include "UI/Control/CameraRailTile.h"

#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/TabularText.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace palomir {

namespace {
constexpr qreal kTileFooterInset = 7;
constexpr qreal kTileFooterSpacing = 6;
constexpr qreal kTileDotSize = 5;
// The badge's height and also its least width; a wider number stretches it sideways.
constexpr qreal kTileBadgeSize = 16;
constexpr qreal kTileActiveOutline = 2;
// The tile's height, the picture's geometry and the footer's top all use this, so they round alike
// and meet without a gap: a width of 150 gives 1350 / 16 = 84.
int tilePictureHeight(int width) { return width * 9 / 16; }
} // namespace

CameraRailTile::CameraRailTile(AppState& state, CameraDropDelegate& dropDelegate, const Camera& camera, int number,
    bool isActive, QWidget* parent)
    : QWidget(parent)
    , gestures_(*this, dropDelegate, [this] { return dragImage(); })
    , camera_(camera)
    , number_(number)
    , isActive_(isActive)
    , feed_(new CameraFeedView(state, camera, CameraFeedView::Tier::thumbnail, this))
    , outline_(new FrameOutline(this, kCornerRadius))
{
    // The picture never takes the pointer: the whole tile is one button.
    feed_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Key presses reach the tile only while it has focus, which it can take by Tab or by click.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The name is only painted, not held in a label, so assistive tools get it from here.
    setAccessibleName(QString::fromStdString(camera.name));
    updateOutline();
}

// The rail calls this for each kept tile on every refresh, so an unchanged tile returns early
// without a repaint. The feed is touched only when the camera itself differs; a tile that merely
// moves from number 3 to 2 repaints and leaves its picture alone.
void CameraRailTile::setCamera(const Camera& camera, int number, bool isActive)
{
    if (!(camera == camera_)) {
        camera_ = camera;
        feed_->setCamera(camera);
        setAccessibleName(QString::fromStdString(camera.name));
    } else if (number == number_ && isActive == isActive_) {
        return;
    }
    number_ = number;
    isActive_ = isActive;
    updateOutline();
    update();
}

int CameraRailTile::tileHeight(int width)
{
    // A width of 150 gives 84 + 25 = 109, which the grid uses as its row height.
    return tilePictureHeight(width) + kFooterHeight;
}

void CameraRailTile::resizeEvent(QResizeEvent*)
{
    feed_->setGeometry(0, 0, width(), tilePictureHeight(width()));
}

// The active outline wins over hover, so pointing at the selected tile changes nothing. Needed
// after any change to isActive_ or hovering_, as the outline keeps the stroke it was last given.
void CameraRailTile::updateOutline()
{
    if (isActive_)
        outline_->setStroke(Palette::accent(), kTileActiveOutline);
    else
        outline_->setStroke(hovering_ ? Palette::lineStrong() : Palette::line(), 1);
}

void CameraRailTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), isActive_ ? Palette::accentDim() : Palette::panelRaised());
    paintFooter(painter, QRectF(0, tilePictureHeight(width()), width(), kFooterHeight));
}

// grab() paints the tile and its children before it returns, so the flag is back on before an
// ordinary repaint can see it, and the tile on screen keeps its number.
QPixmap CameraRailTile::dragImage()
{
    drawsNumber_ = false;
    QPixmap image = grab();
    drawsNumber_ = true;
    return image;
}

// Works from left to right, with x as the next free position. In a tile 150 wide the dot spans 7
// to 12 and the badge starts at 18; at its least width it ends at 34, so the name starts at 40 and
// has 150 - 7 - 40 = 103 left.
void CameraRailTile::paintFooter(QPainter& painter, const QRectF& footer) const
{
    const qreal middle = footer.center().y();
    qreal x = footer.left() + kTileFooterInset;
    // No pen, so the dot and the badge get no border; the text needs one, set before each piece is
    // drawn.
    painter.setPen(Qt::NoPen);
    painter.setBrush(isActive_ ? Palette::accent() : Palette::faint());
    painter.drawEllipse(QRectF(x, middle - kTileDotSize / 2, kTileDotSize, kTileDotSize));
    x += kTileDotSize + kTileFooterSpacing;

    const QFont numberFont = Font::inter(Font::kSmallestSize, Font::semibold);
    const QString number = QString::number(number_);
    const qreal numberWidth = TabularText::width(numberFont, number);
    // Worked out even when the number is not drawn, since the name's position depends on its right
    // edge.
    const QRectF badge(x, middle - kTileBadgeSize / 2, std::max(kTileBadgeSize, numberWidth + 4), kTileBadgeSize);
    if (drawsNumber_) {
        painter.setBrush(Palette::backgroundRaised());
        painter.drawPath(Shapes::capsule(badge));
        painter.setFont(numberFont);
        painter.setPen(Palette::muted());
        const QFontMetricsF numberMetrics(numberFont);
        // The text position is a baseline. Half of ascent minus descent below the middle centres
        // the line: with 11 and 3 it lies 4 below, and the text reaches from 7 above to 7 below.
        TabularText::draw(painter,
            QPointF(badge.center().x() - numberWidth / 2,
                middle + (numberMetrics.ascent() - numberMetrics.descent()) / 2),
            number);
    }
    x = badge.right() + kTileFooterSpacing;

    const QFont nameFont = Font::inter(Font::kSmallestSize, Font::semibold);
    const QFontMetricsF nameMetrics(nameFont);
    // Never negative, even in a tile too narrow for the dot and the badge; a long name is cut with
    // an ellipsis.
    const qreal room = std::max<qreal>(0, footer.right() - kTileFooterInset - x);
    painter.setFont(nameFont);
    painter.setPen(Palette::text());
    painter.drawText(QPointF(x, middle + (nameMetrics.ascent() - nameMetrics.descent()) / 2),
        nameMetrics.elidedText(QString::fromStdString(camera_.name), Qt::ElideRight, room));
}

void CameraRailTile::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    updateOutline();
}

void CameraRailTile::leaveEvent(QEvent*)
{
    hovering_ = false;
    updateOutline();
}

void CameraRailTile::keyPressEvent(QKeyEvent* event)
{
    // Other keys go to QWidget, which ignores them so that they travel on to the parent.
    if (CameraTileGestures::activates(*event))
        emit activated();
    else
        QWidget::keyPressEvent(event);
}

void CameraRailTile::mousePressEvent(QMouseEvent* event)
{
    // A press the gestures do not take is likewise left to the parent.
    if (!gestures_.press(*event))
        QWidget::mousePressEvent(event);
}

void CameraRailTile::mouseMoveEvent(QMouseEvent* event)
{
    gestures_.move(*event, camera_.id);
}

void CameraRailTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Activation waits for the release and for the gestures' verdict on it; a press alone selects
    // nothing.
    if (gestures_.release(*event))
        emit activated();
}

void CameraRailTile::dragEnterEvent(QDragEnterEvent* event)
{
    // Of the three drop-side handlers only this one passes the tile's own camera id; move and drop
    // pass just the event.
    gestures_.dragEnter(*event, camera_.id);
}

void CameraRailTile::dragMoveEvent(QDragMoveEvent* event)
{
    gestures_.dragMove(*event);
}

void CameraRailTile::dropEvent(QDropEvent* event)
{
    gestures_.drop(*event);
}

} // namespace palomir
