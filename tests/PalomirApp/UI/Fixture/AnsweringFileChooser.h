#pragma once

#include "UI/Design/FileChooser.h"

#include <optional>
#include <vector>

namespace palomir::test {

// Answers every chooser the pages open in place of the operator, from the next event-loop turn as
// the dialog would, and keeps the requests. Installed for its lifetime.
class AnsweringFileChooser : public FileChooser {
public:
    // `answer`: the path chosen, none for a cancel.
    explicit AnsweringFileChooser(std::optional<QString> answer = std::nullopt);
    ~AnsweringFileChooser() override;
    AnsweringFileChooser(const AnsweringFileChooser&) = delete;
    AnsweringFileChooser& operator=(const AnsweringFileChooser&) = delete;

    void setAnswer(std::optional<QString> answer) { answer_ = std::move(answer); }
    const std::vector<Request>& requests() const { return requests_; }
    int answered() const { return answered_; }

    void choose(QWidget* parent, const Request& request, Answer answer) override;

private:
    std::optional<QString> answer_;
    std::vector<Request> requests_;
    int answered_ = 0;
};

} // namespace palomir::test
