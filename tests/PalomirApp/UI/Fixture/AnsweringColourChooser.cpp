/*
 * Replies to colour requests from a zero-delay timer instead of a dialog.
 */
#include "Fixture/AnsweringColourChooser.h"

#include <QTimer>
#include <QWidget>

namespace palomir::test {

AnsweringColourChooser::AnsweringColourChooser(std::optional<QColor> answer) : answer_(answer)
{
    ColourChooser::install(this);
}

AnsweringColourChooser::~AnsweringColourChooser()
{
    ColourChooser::install(nullptr);
}

void AnsweringColourChooser::choose(QWidget* parent, const QColor& initial, const QString&, Answer answer)
{
    ++requests_;
    lastInitial_ = initial;
    // The answer is copied now, so a later setAnswer() affects only later requests. Qt drops the
    // call if `parent` is destroyed first.
    QTimer::singleShot(0, parent, [this, chosen = answer_, answer = std::move(answer)] {
        ++answered_;
        answer(chosen);
    });
}

} // namespace palomir::test
