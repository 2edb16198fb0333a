/*
 * Lays out a camera tile as a picture above a footer and turns pointer, key and drop events into
 * signals or calls on gestures_. Changes of camera, number, selection and hover end in
 * refreshLook, which sets the outline, glow, badge and accessible description and then places the
 * content again. The tile paints the footer's dot and badge itself through an event filter, where
 * empty slot widgets reserve their room in the layout. Renames and removals are passed on as
 * signals; the tile keeps its camera until setCamera replaces it.
 */
#include "UI/Home/CameraTile.h"

#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/GlowUnderlay.h"
#include "UI/Design/Palette.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Design/TabularText.h"
#include "UI/Home/CameraName.h"

#include <QAction>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {
// A 16:9 picture, rounded down: 320 wide gives 180, and so does 321.
int pictureHeight(int width) { return width * 9 / 16; }
} // namespace

CameraTile::CameraTile(AppState& state, CameraDropDelegate& dropDelegate, const Camera& camera,
                       std::optional<int> number, bool isActive, QWidget* parent)
    : QWidget(parent)
    , gestures_(*this, dropDelegate, [this] { return dragImage(); })
    , camera_(camera)
    , number_(number)
    , isActive_(isActive)
    , body_(new QWidget(this))
    , feed_(new CameraFeedView(state, camera, CameraFeedView::Tier::thumbnail, body_))
    , footer_(new QWidget(body_))
    , outline_(new FrameOutline(body_, kCornerRadius))
    , glow_(new GlowUnderlay(this, kCornerRadius, kGlowRadius))
{
    // The picture never takes the pointer: the whole tile is one button.
    feed_->setAttribute(Qt::WA_TransparentForMouseEvents);
    body_->setAutoFillBackground(true);
    QPalette panel = body_->palette();
    panel.setColor(QPalette::Window, Palette::panel());
    body_->setPalette(panel);
    buildFooter();
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    AccessibleText::setRole(*this, QAccessible::Button);
    setAccessibleName(QString::fromStdString(camera.name));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* remove = new QAction(QStringLiteral("Remove"), this);
    connect(remove, &QAction::triggered, this, &CameraTile::removeRequested);
    addAction(remove);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Must follow buildFooter, which creates the badge slot that this call sizes.
    refreshLook();
}

CameraTile::~CameraTile() { delete glow_.data(); }

void CameraTile::buildFooter()
{
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(kFooterHorizontalInset, kFooterVerticalInset, kFooterHorizontalInset,
                            kFooterVerticalInset);
    row->setSpacing(kFooterSpacing);
    dotSlot_ = new QWidget(footer_);
    dotSlot_->setFixedSize(kDotSize, kDotSize);
    row->addWidget(dotSlot_, 0, Qt::AlignVCenter);
    badgeSlot_ = new QWidget(footer_);
    row->addWidget(badgeSlot_, 0, Qt::AlignVCenter);
    name_ = new CameraName(camera_, footer_);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The stretch can shrink to nothing, and the layout adds its own spacing just once between
    // name and host, not around spacers. That spacing plus this difference keeps the two at least
    // kHostGap apart.
    row->addSpacing(kHostGap - kFooterSpacing);
    host_ = new TabularLabel(Font::numeric(), Palette::faint(), Qt::AlignRight | Qt::AlignVCenter, footer_);
    host_->setText(QString::fromStdString(camera_.host));
    row->addWidget(host_, 0, Qt::AlignVCenter);
    footer_->installEventFilter(this);
    connect(name_, &CameraName::renamed, this, &CameraTile::renamed);
}

void CameraTile::setCamera(const Camera& camera, std::optional<int> number, bool isActive)
{
    // The feed is handed a camera only when it differs, so a change of number or selection leaves
    // the picture alone.
    if (!(camera == camera_)) {
        camera_ = camera;
        feed_->setCamera(camera);
        name_->setCamera(camera);
        host_->setText(QString::fromStdString(camera.host));
        setAccessibleName(QString::fromStdString(camera.name));
    } else if (number == number_ && isActive == isActive_) {
        return;
    }
    number_ = number;
    isActive_ = isActive;
    refreshLook();
}

QRect CameraTile::badgeRect() const
{
    return badgeSlot_->isVisibleTo(footer_) ? badgeSlot_->geometry() : QRect();
}

void CameraTile::refreshLook()
{
    // The outline and the number are painted: a screen reader hears them in words.
    AccessibleText::setDescription(*this, isActive_ ? (number_ ? QStringLiteral("Selected, number %1").arg(*number_)
                                                               : QStringLiteral("Selected"))
                                                    : (number_ ? QStringLiteral("Number %1").arg(*number_) : QString()));
    if (isActive_)
        outline_->setStroke(Palette::accent(), kActiveBorder);
    else
        outline_->setStroke(hovering_ ? Palette::lineStrong() : Palette::line(), 1);
    QColor glow;
    if (isActive_) {
        glow = Palette::accent();
        glow.setAlphaF(kGlowOpacity);
    }
    // Passed on in both cases, so an accent set earlier is replaced when the tile stops being
    // active; the colour is then a default, invalid QColor.
    glow_->setColor(glow);
    if (number_) {
        const QString digits = QString::number(*number_);
        // Half a badge size is added as padding, and the badge is never narrower than it is high.
        // If kBadgeSize were 16, digits 6.2 wide would ask for 7 + 8 = 15 and get 16, a circle,
        // while digits 14.5 wide would get 15 + 8 = 23, a pill.
        const int width = int(std::ceil(TabularText::width(Font::numeric(), digits))) + kBadgeSize / 2;
        badgeSlot_->setFixedSize(std::max(kBadgeSize, width), kBadgeSize);
    }
    badgeSlot_->setVisible(number_.has_value());
    placeContent();
    footer_->update();
}

int CameraTile::footerHeight()
{
    // The badge size counts even without a number, so tiles of one width ask for one height
    // whether numbered or not.
    const int line = int(std::ceil(std::max({QFontMetricsF(Font::inter(CameraName::kFontSize, Font::semibold)).height(),
                                            QFontMetricsF(Font::numeric()).height(), qreal(kBadgeSize)})));
    return line + 2 * kFooterVerticalInset;
}

int CameraTile::heightForWidth(int width) const
{
    return kLift + pictureHeight(width) + footerHeight();
}

QSize CameraTile::sizeHint() const
{
    constexpr int kHintWidth = 320;
    return QSize(kHintWidth, heightForWidth(kHintWidth));
}

void CameraTile::resizeEvent(QResizeEvent*)
{
    placeContent();
}

// Lifted, the content sits at the top of its cell; at rest it keeps the lift's room above it.
void CameraTile::placeContent()
{
    // The lift's room is taken off in both states, so lifting moves the body without resizing it.
    // At the height heightForWidth asks for, the footer gets exactly footerHeight(); in a shorter
    // tile its height stops at zero.
    const int bodyHeight = height() - kLift;
    body_->setGeometry(0, isLifted() ? 0 : kLift, width(), bodyHeight);
    feed_->setGeometry(0, 0, width(), pictureHeight(width()));
    footer_->setGeometry(0, pictureHeight(width()), width(), std::max(0, bodyHeight - pictureHeight(width())));
}

bool CameraTile::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == footer_ && event->type() == QEvent::Paint) {
        paintFooter();
        // True ends the event here, so the footer's own paint handler is skipped; the name and
        // host are child widgets and still paint themselves.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CameraTile::paintFooter()
{
    QPainter painter(footer_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isActive_ ? Palette::accent() : Palette::faint());
    painter.drawEllipse(QRectF(dotSlot_->geometry()));
    if (!number_ || !drawsNumber_)
        return;
    const QRectF badge(badgeSlot_->geometry());
    painter.setBrush(Palette::backgroundRaised());
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    const QFont font = Font::numeric();
    const QString digits = QString::number(*number_);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Palette::muted());
    // Centres the line on the badge: an ascent of 11 and a descent of 3 put the baseline 4 below
    // the centre, so the line reaches 7 above it and 7 below.
    TabularText::draw(painter,
                      QPointF(badge.center().x() - TabularText::width(font, digits) / 2,
                              badge.center().y() + (metrics.ascent() - metrics.descent()) / 2),
                      digits);
}

QPixmap CameraTile::dragImage()
{
    // grab() renders at once, so the flag keeps the number and its badge out of this picture
    // alone; it must be set back before the next ordinary paint. The slot stays, leaving the
    // badge's place empty.
    drawsNumber_ = false;
    QPixmap image = grab();
    drawsNumber_ = true;
    return image;
}

void CameraTile::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    refreshLook();
}

void CameraTile::leaveEvent(QEvent*)
{
    hovering_ = false;
    refreshLook();
}

void CameraTile::keyPressEvent(QKeyEvent* event)
{
    if (CameraTileGestures::activates(*event))
        emit activated();
    else
        QWidget::keyPressEvent(event);
}

void CameraTile::mousePressEvent(QMouseEvent* event)
{
    if (!gestures_.press(*event))
        QWidget::mousePressEvent(event);
}

void CameraTile::mouseMoveEvent(QMouseEvent* event)
{
    gestures_.move(*event, camera_.id);
}

void CameraTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Whether the gesture ends as an activation is left to gestures_, which was given the press
    // and the moves before it.
    if (gestures_.release(*event))
        emit activated();
}

void CameraTile::dragEnterEvent(QDragEnterEvent* event)
{
    gestures_.dragEnter(*event, camera_.id);
}

void CameraTile::dragMoveEvent(QDragMoveEvent* event)
{
    gestures_.dragMove(*event);
}

void CameraTile::dropEvent(QDropEvent* event)
{
    gestures_.drop(*event);
}

} // namespace palomir
