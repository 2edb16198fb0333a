#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace palomir {

// Where a page asks the operator for a folder or a file. The pages reach it through current(),
// which is the file dialog unless a test has installed a chooser that answers for the operator.
// Main thread only.
class FileChooser {
public:
    enum class Mode { directory, file };

    struct Request {
        Mode mode = Mode::directory;
        QString title;
        QString message;
        // The confirm button's text; empty keeps the dialog's own.
        QString confirm;
        // Where it opens.
        QString folder;
        // File mode only, such as "Movies (*.mov *.mp4)".
        QStringList nameFilters;
    };

    // The chosen path; none when the operator cancelled.
    using Answer = std::function<void(std::optional<QString> path)>;

    virtual ~FileChooser() = default;

    // Opens the chooser over `parent`'s window and returns at once; `answer` runs once, later.
    virtual void choose(QWidget* parent, const Request& request, Answer answer) = 0;

    static FileChooser& current();
    // For tests: `chooser` answers every request until nullptr puts the dialog back. The caller
    // keeps it alive while installed.
    static void install(FileChooser* chooser);
};

} // namespace palomir
