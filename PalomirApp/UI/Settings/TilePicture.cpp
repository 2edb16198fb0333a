/*
 * Shows a camera's feed with its name on top, placing both children by hand without a layout.
 * setCamera() updates the feed and the text, and resizeEvent() fits the feed and the rounded
 * outline. Both lead to placeName(), since a new text changes the label's size and a resize
 * changes its room.
 */
#include "UI/Settings/TilePicture.h"

#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/Font.h"

#include <QLabel>
#include <QPainterPath>
#include <QRegion>

namespace palomir {

namespace {
constexpr int kAspectWidth = 16;
constexpr int kAspectHeight = 9;
constexpr int kDefaultWidth = 210;
} // namespace

TilePicture::TilePicture(AppState& state, const Camera& camera, QWidget* parent)
    : QWidget(parent)
    , feed_(new CameraFeedView(state, camera, CameraFeedView::Tier::thumbnail, this))
    , name_(new QLabel(this))
{
    // Plain text, so a name containing markup is shown as typed.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(Font::inter(kLabelFontSize, Font::semibold));
    // The style sheet takes alpha out of 255: 0.55 gives 140.
    name_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, %1); border-radius: %2px;"
                                        " padding: %3px %4px; }")
                             .arg(qRound(kLabelOpacity * 255))
                             .arg(kLabelRadius)
                             .arg(kLabelVerticalPadding)
                             .arg(kLabelHorizontalPadding));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCamera(camera);
}

QString TilePicture::shownName(const std::string& name)
{
    return name.empty() ? QStringLiteral("Unnamed") : QString::fromStdString(name);
}

void TilePicture::setCamera(const Camera& camera)
{
    if (feed_->camera() != camera)
        feed_->setCamera(camera);
    const QString text = shownName(camera.name);
    if (name_->text() != text) {
        name_->setText(text);
        placeName();
    }
}

int TilePicture::heightForWidth(int width) const
{
    // Multiplies first, as 9 / 16 in integers is 0: a width of 210 gives 1890 / 16 = 118.
    return width * kAspectHeight / kAspectWidth;
}

QSize TilePicture::sizeHint() const
{
    return {kDefaultWidth, heightForWidth(kDefaultWidth)};
}

void TilePicture::resizeEvent(QResizeEvent*)
{
    feed_->setGeometry(rect());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The mask clips the child feed as well, and has to be rebuilt for each new size.
    setMask(QRegion(clip.toFillPolygon().toPolygon()));
    placeName();
}

void TilePicture::placeName()
{
    // One line, cut at the picture's width.
    const int room = std::max(0, width() - 2 * kLabelInset);
    const QSize wanted = name_->sizeHint();
    const QSize size(std::min(wanted.width(), room), wanted.height());
    // In a picture 118 high, a label 20 high starts at 118 - 6 - 20 = 92.
    name_->setGeometry(kLabelInset, height() - kLabelInset - size.height(), size.width(), size.height());
    name_->raise();
}

} // namespace palomir
