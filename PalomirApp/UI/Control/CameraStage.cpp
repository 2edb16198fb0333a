/*
 * Shows one camera's picture with its badge, outline, shadow and caption, and works out the
 * geometry by hand. The feed fills a frame widget through a layout, while resizeEvent sizes the
 * frame to 16:9 and puts the caption under it. The size hints use the same ratio, spacing and
 * caption height as resizeEvent, so a change to one must reach the others. setCamera renews the
 * texts and hands the feed a changed record.
 */
#include "UI/Control/CameraStage.h"

#include "UI/Camera/CameraFeedView.h"
#include "UI/Control/ControlPageWidths.h"
#include "UI/Control/StageBadge.h"
#include "UI/Design/Font.h"
#include "UI/Design/FrameOutline.h"
#include "UI/Design/GlowUnderlay.h"
#include "UI/Design/Palette.h"
#include "UI/Design/TabularLabel.h"

#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {
constexpr qreal kStageShadowRadius = 20;
constexpr qreal kStageShadowOpacity = 0.45;
constexpr qreal kStageOutlineWidth = 2;
// The picture's height for a width, and back.
int stagePictureHeight(int width) { return width * 9 / 16; }
// Both conversions round down, so they are not exact inverses: width 460 gives height 258, and
// height 258 gives width 458.
int stagePictureWidth(int height) { return height * 16 / 9; }
} // namespace

// Members are initialised in the order the header declares them, so frame_ must stay declared
// before the parts that receive it here.
CameraStage::CameraStage(AppState& state, const Camera& camera, std::optional<int> number, QWidget* parent)
    : QWidget(parent)
    , camera_(camera)
    , frame_(new QWidget(this))
    , feed_(new CameraFeedView(state, camera, CameraFeedView::Tier::full, frame_))
    , badge_(new StageBadge(frame_))
    , outline_(new FrameOutline(frame_, kCornerRadius))
    , shadow_(new GlowUnderlay(frame_, kCornerRadius, kStageShadowRadius))
    , caption_(new TabularLabel(Font::numeric(), Palette::muted(), Qt::AlignHCenter | Qt::AlignTop, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(feed_);
    // The badge is placed by hand outside the frame's layout, so it can overlap the feed; the
    // raise calls then stack the badge over the picture and the outline over both.
    badge_->move(kBadgeInset, kBadgeInset);
    badge_->setText(badgeText(camera, number));
    badge_->raise();
    outline_->setStroke(Palette::accent(), kStageOutlineWidth);
    outline_->raise();
    QColor shadow(Qt::black);
    shadow.setAlphaF(kStageShadowOpacity);
    shadow_->setColor(shadow);
    shadow_->setOffset(QPoint(0, kShadowDrop));
    caption_->setText(caption(camera));
}

QString CameraStage::badgeText(const Camera& camera, std::optional<int> number)
{
    const QString name = QString::fromStdString(camera.name);
    return number ? QString::number(*number) + QString::fromUtf8(" \u00B7 ") + name : name;
}

QString CameraStage::caption(const Camera& camera)
{
    const QString protocol = QString::fromUtf8(camera.protocolKind.title());
    // A camera with no address yet has no port to show either: its picture asks for the address.
    if (camera.host.empty())
        return protocol;
    return QString::fromStdString(camera.host) + ":" + QString::number(camera.resolvedPort())
        + QString::fromUtf8(" \u00B7 ") + protocol;
}

void CameraStage::setCamera(const Camera& camera, std::optional<int> number)
{
    // The feed is left alone when the record is equal, but the texts are set either way, since the
    // number can change without the record.
    if (!(camera == camera_)) {
        camera_ = camera;
        feed_->setCamera(camera);
    }
    badge_->setText(badgeText(camera, number));
    caption_->setText(caption(camera));
}

int CameraStage::captionHeight() const
{
    return caption_->sizeHint().height();
}

QSize CameraStage::sizeHint() const
{
    const int width = int(ControlPageWidths::kMinStageWidth);
    return {width, stagePictureHeight(width) + kCaptionSpacing + captionHeight()};
}

int CameraStage::wholeHeight(int width) const
{
    return stagePictureHeight(width) + kCaptionSpacing + captionHeight();
}

QSize CameraStage::minimumSizeHint() const
{
    // The picture may shrink with the page's height; the caption stays.
    return {int(ControlPageWidths::kMinStageWidth), kCaptionSpacing + captionHeight()};
}

void CameraStage::resizeEvent(QResizeEvent*)
{
    // The whole width when the height allows it, else the whole height: neither a pixel short.
    const int roomForPicture = std::max(0, height() - kCaptionSpacing - captionHeight());
    // With 1600 by 800 of room, the full width would need a height of 900, so the height decides:
    // the picture is 1422 by 800 and starts 89 from the left.
    const bool wholeWidth = stagePictureHeight(this->width()) <= roomForPicture;
    const QSize picture = wholeWidth ? QSize(this->width(), stagePictureHeight(this->width()))
                                     : QSize(stagePictureWidth(roomForPicture), roomForPicture);
    frame_->setGeometry((this->width() - picture.width()) / 2, 0, picture.width(), picture.height());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the added 1.
    caption_->setGeometry(0, frame_->geometry().bottom() + 1 + kCaptionSpacing, this->width(), captionHeight());
    caption_->raise();
}

} // namespace palomir
