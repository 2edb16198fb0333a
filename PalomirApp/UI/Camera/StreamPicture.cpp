/*
 * Stacks the layers of a streaming picture: a surface or a notice below, the message label and the
 * warning badge above. setMessage routes a text to one of the two upper layers and empties the
 * other. showNotice does not remove a surface, so a derived class deletes its own before calling
 * it.
 */
#include "UI/Camera/StreamPicture.h"

#include "UI/Camera/CornerBadge.h"
#include "UI/Camera/FeedNotice.h"

#include <QLabel>
#include <QPainter>

namespace palomir {

// The warning badge over the surface; it lets the mouse through.
class StreamPicture::WarningLayer : public QWidget {
public:
    WarningLayer()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setText(const QString& text)
    {
        text_ = text;
        // An empty text hides the layer, so no badge is painted without words.
        setVisible(!text_.isEmpty());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CornerBadge::paint(painter, size(), text_);
    }

private:
    QString text_;
};

StreamPicture::StreamPicture(QWidget* parent)
    : CameraPicture(parent), messageLabel_(makeCaptionLabel()), warningLayer_(new WarningLayer)
{
    addLayer(messageLabel_);
    addLayer(warningLayer_);
    // Starts with the label and the badge both hidden.
    setMessage(std::nullopt);
}

void StreamPicture::setMessage(std::optional<QString> message, Tone tone)
{
    message_ = std::move(message);
    tone_ = tone;
    const QString text = message_.value_or(QString());
    const bool warning = message_ && tone_ == Tone::warning;
    messageLabel_->setText(warning ? QString() : text);
    messageLabel_->setVisible(message_ && !warning);
    warningLayer_->setText(warning ? text : QString());
    setAccessibleDescription(warning ? text : QString());
}

void StreamPicture::addSurface(QWidget* surface)
{
    delete std::exchange(notice_, nullptr);
    addLayer(surface);
    // Both were added in the constructor, before the surface, and must be raised to stay above it.
    messageLabel_->raise();
    warningLayer_->raise();
}

void StreamPicture::showNotice(const QString& title, const QString& remedy)
{
    // Cleared before the title check, so that a notice that is kept also loses any message over
    // it.
    setMessage(std::nullopt);
    // Only titles are compared: a new remedy under the same title would not be shown.
    if (notice_ && notice_->title() == title)
        return;
    delete notice_;
    notice_ = new FeedNotice(title, remedy);
    addLayer(notice_);
}

} // namespace palomir
