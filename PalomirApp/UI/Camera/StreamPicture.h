#pragma once

#include "UI/Camera/CameraPicture.h"

#include <optional>

class QLabel;

namespace palomir {

class FeedNotice;

// A picture path that streams onto a surface of its own (RTSP, NDI): the one-line message its
// surface reports over the picture, or, when there is nothing to stream, a notice in its place.
class StreamPicture : public CameraPicture {
    Q_OBJECT
public:
    // A plain message stands centred on the picture; a warning is a corner badge over the last
    // picture, also the picture's accessible description.
    enum class Tone { plain, warning };

    explicit StreamPicture(QWidget* parent = nullptr);

    // The message over the picture; none when nothing is to be said.
    const std::optional<QString>& message() const { return message_; }
    Tone tone() const { return tone_; }
    // The notice shown in place of a surface; none otherwise.
    FeedNotice* notice() const { return notice_; }

protected:
    void setMessage(std::optional<QString> message, Tone tone = Tone::plain);
    // Adds the surface under the message, in place of any notice.
    void addSurface(QWidget* surface);
    // Shows the notice (keeping one of the same title) and clears the message.
    void showNotice(const QString& title, const QString& remedy);

private:
    class WarningLayer;

    std::optional<QString> message_;
    Tone tone_ = Tone::plain;
    QLabel* messageLabel_;
    WarningLayer* warningLayer_;
    FeedNotice* notice_ = nullptr;
};

} // namespace palomir
