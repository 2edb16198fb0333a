#include "UI/Camera/StreamPicture.h"

#include "UI/Camera/FeedNotice.h"

#include <QLabel>

namespace palomir {

StreamPicture::StreamPicture(QWidget* parent) : CameraPicture(parent), messageLabel_(makeCaptionLabel())
{
    addLayer(messageLabel_);
    setMessage(std::nullopt);
}

void StreamPicture::setMessage(std::optional<QString> message)
{
    message_ = std::move(message);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
}

void StreamPicture::addSurface(QWidget* surface)
{
    delete std::exchange(notice_, nullptr);
    addLayer(surface);
    messageLabel_->raise();
}

void StreamPicture::showNotice(const QString& title, const QString& remedy)
{
    setMessage(std::nullopt);
    if (notice_ && notice_->title() == title)
        return;
    delete notice_;
    notice_ = new FeedNotice(title, remedy);
    addLayer(notice_);
}

} // namespace palomir
