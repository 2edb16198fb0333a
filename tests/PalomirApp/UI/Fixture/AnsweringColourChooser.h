#pragma once

#include "UI/Design/ColourChooser.h"

#include <optional>

namespace palomir::test {

// Answers every colour chooser the pages open in place of the operator, from the next event-loop
// turn as the dialog would, and counts the requests. Installed for its lifetime.
class AnsweringColourChooser : public ColourChooser {
public:
    // `answer`: the colour picked, none for a cancel.
    explicit AnsweringColourChooser(std::optional<QColor> answer = std::nullopt);
    ~AnsweringColourChooser() override;
    AnsweringColourChooser(const AnsweringColourChooser&) = delete;
    AnsweringColourChooser& operator=(const AnsweringColourChooser&) = delete;

    void setAnswer(std::optional<QColor> answer) { answer_ = answer; }
    int requests() const { return requests_; }
    int answered() const { return answered_; }
    const QColor& lastInitial() const { return lastInitial_; }

    void choose(QWidget* parent, const QColor& initial, const QString& title, Answer answer) override;

private:
    std::optional<QColor> answer_;
    QColor lastInitial_;
    int requests_ = 0;
    int answered_ = 0;
};

} // namespace palomir::test
