#pragma once

#include <QLineEdit>
#include <QTimer>

#include <chrono>

namespace palomir {

// A field for an address the operator types (a camera's host, its RTSP address). What is typed is
// taken only once the operator has finished it: Return, leaving the field, or a pause in typing.
// Taking it per keystroke would contact every address on the way ("192.168.0.1" on the way to
// "192.168.0.12"), none of which the operator named, and offer them the camera's sign-in.
class AddressField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingPause {1000};

    explicit AddressField(QWidget* parent = nullptr);

    // Whether typed text waits to be taken.
    bool isPending() const { return pending_; }
    // Takes the typed text now, if any waits.
    void take();
    // Drops the typed text that waits, untaken.
    void drop();
    // Shows `text`, unless typed text waits: the operator's typing is never overwritten.
    void showText(const QString& text);

signals:
    // The finished text, once per entry finished.
    void taken(const QString& text);

private:
    QTimer pause_;
    bool pending_ = false;
};

} // namespace palomir
