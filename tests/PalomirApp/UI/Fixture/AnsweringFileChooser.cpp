/*
 * Records file requests and replies to them from a zero-delay timer.
 */
#include "Fixture/AnsweringFileChooser.h"

#include <QTimer>
#include <QWidget>

namespace palomir::test {

AnsweringFileChooser::AnsweringFileChooser(std::optional<QString> answer) : answer_(std::move(answer))
{
    FileChooser::install(this);
}

AnsweringFileChooser::~AnsweringFileChooser()
{
    FileChooser::install(nullptr);
}

void AnsweringFileChooser::choose(QWidget* parent, const Request& request, Answer answer)
{
    requests_.push_back(request);
    // Carries the answer set at request time, whatever setAnswer() does afterwards; destroying
    // `parent` first cancels the reply.
    QTimer::singleShot(0, parent, [this, chosen = answer_, answer = std::move(answer)] {
        ++answered_;
        answer(chosen);
    });
}

} // namespace palomir::test
