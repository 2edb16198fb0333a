#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace palomir {

// Where a page asks the operator for an opaque colour. The pages reach it through current(), which
// is the colour dialog unless a test has installed a chooser that answers for the operator. Main
// thread only.
class ColourChooser {
public:
    // The chosen colour; none when the operator cancelled.
    using Answer = std::function<void(std::optional<QColor> colour)>;

    virtual ~ColourChooser() = default;

    // Opens the chooser over `parent`'s window on `initial` and returns at once; `answer` runs
    // once, later.
    virtual void choose(QWidget* parent, const QColor& initial, const QString& title, Answer answer) = 0;

    static ColourChooser& current();
    // For tests: `chooser` answers every request until nullptr puts the dialog back. The caller
    // keeps it alive while installed.
    static void install(ColourChooser* chooser);
};

} // namespace palomir
