#include "UI/Settings/AddressField.h"

namespace palomir {

AddressField::AddressField(QWidget* parent) : QLineEdit(parent)
{
    pause_.setSingleShot(true);
    // Never early: a coarse timer may end a pause up to 5 % short.
    pause_.setTimerType(Qt::PreciseTimer);
    pause_.setInterval(kTypingPause);
    connect(&pause_, &QTimer::timeout, this, &AddressField::take);
    connect(this, &QLineEdit::textEdited, this, [this] {
        pending_ = true;
        pause_.start();
    });
    // Return, and focus leaving the field (another field, the window or the page going away).
    connect(this, &QLineEdit::editingFinished, this, &AddressField::take);
}

void AddressField::take()
{
    pause_.stop();
    if (!pending_)
        return;
    pending_ = false;
    emit taken(text());
}

void AddressField::drop()
{
    pause_.stop();
    pending_ = false;
}

void AddressField::showText(const QString& text)
{
    if (!pending_ && this->text() != text)
        setText(text);
}

} // namespace palomir
