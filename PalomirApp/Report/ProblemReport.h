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
// recent logs onto the Desktop (else into the documents or the home folder, never a shared one),
// and a mail draft to support that points at it. Keeps nothing between calls. Main thread only: composing blocks until the archive is written.
class ProblemReport {
public:
    // Where the report reads the system and writes its files; tests hand their own.
    struct Environment {
        std::function<SystemInfo()> systemInfo;
        std::function<std::filesystem::path()> desktop;
        std::function<std::filesystem::path()> documents;
        std::function<std::filesystem::path()> home;
        std::function<std::filesystem::path()> logs;
        std::function<std::chrono::system_clock::time_point()> now;
        // Hands the draft to the operator's mail program; false when none took it.
        std::function<bool(const QUrl&)> openUrl;

        // This computer, PlatformPaths' folders, the system clock and the desktop's mail program.
        static Environment system();
    };

    // What composing left, for the sheet to tell.
    struct Composed {
        // The zip archive; none when archiving failed.
        std::optional<std::filesystem::path> archive;
        // Where the report lies: the archive, else the folder kept in its place; empty when not
        // even that could be made.
        std::filesystem::path location;
        // Whether the archive is on the Desktop; elsewhere the texts name its folder.
        bool onDesktop = false;
        // Whether a mail program took the draft.
        bool mailOpened = false;
    };

    explicit ProblemReport(Environment environment = Environment::system());

    // The report text, redacted: what the file, the preview and the mail summary carry.
    std::string text(AppState& state, const std::string& note) const;

    // Writes the report and the recent logs into a private temporary folder, zips it onto the
    // Desktop (else into the documents folder, else the home folder) and opens the mail draft in
    // every case. A failed archive keeps the folder.
    Composed compose(AppState& state, const std::string& note) const;

    // "Palomir problem report <take stamp>".
    std::string reportName() const;

private:
    struct ArchiveFolder {
        std::filesystem::path path;
        bool isDesktop = false;
    };

    // The first of the Desktop, the documents and the home folder that exists (the home folder
    // when none does).
    ArchiveFolder archiveFolder() const;
    // Whether a mail program took the draft.
    bool openMail(const std::string& note, const std::string& text,
                  const std::optional<std::filesystem::path>& archive, bool onDesktop) const;

    Environment environment_;
};

} // namespace palomir
