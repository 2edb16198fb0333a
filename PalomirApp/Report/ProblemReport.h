#pragma once

#include "Report/SystemInfo.h"

#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

class AppState;

// The report an operator sends when something went wrong: a plain-text snapshot of this computer
// and of the application state, with anything that looks like a secret redacted, zipped with the
// recent logs onto the Desktop, and a mail draft to support that points at it. Keeps nothing
// between calls. Main thread only: composing blocks until the archive is written.
class ProblemReport {
public:
    // Where the report reads the system and writes its files; tests hand their own.
    struct Environment {
        std::function<SystemInfo()> systemInfo;
        std::function<std::filesystem::path()> desktop;
        std::function<std::filesystem::path()> logs;
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<void(const QUrl&)> openUrl;

        // This computer, PlatformPaths' folders, the system clock and the desktop's URL handler.
        static Environment system();
    };

    explicit ProblemReport(Environment environment = Environment::system());

    // The report text, redacted: what the file, the preview and the mail summary carry.
    std::string text(AppState& state, const std::string& note) const;

    // Writes the report and the recent logs into a private temporary folder, zips it onto the
    // Desktop (the temporary folder when there is none) and opens the mail draft in every case.
    // The archive's path, or none when archiving failed (the folder is then kept).
    std::optional<std::filesystem::path> compose(AppState& state, const std::string& note) const;

    // "Palomir problem report <take stamp>".
    std::string reportName() const;

private:
    std::filesystem::path archiveFolder() const;
    void openMail(const std::string& note, const std::string& text,
                  const std::optional<std::filesystem::path>& archive) const;

    Environment environment_;
};

} // namespace palomir
