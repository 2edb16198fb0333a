#pragma once

#include "Report/ProblemReport.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// Catches the mail drafts QDesktopServices is asked to open, while it lives.
class DraftCatcher : public QObject {
    Q_OBJECT

public:
    DraftCatcher();
    ~DraftCatcher() override;

    const std::vector<QUrl>& drafts() const { return drafts_; }
    // The decoded query values of the last draft.
    std::string lastSubject() const;
    std::string lastBody() const;

public slots:
    void take(const QUrl& url);

private:
    std::vector<QUrl> drafts_;
};

// What a problem report test writes to and reads from: its own home with Desktop and Documents,
// log and temporary folders (TMPDIR points at the last while it lives), a fixed clock and a fake
// computer.
class ReportSetup {
public:
    // 14 March 2025, 09:05:33 in the test's time zone (UTC).
    static std::chrono::system_clock::time_point fixedNow();
    static SystemInfo fakeSystem();

    ReportSetup();
    ~ReportSetup();
    ReportSetup(const ReportSetup&) = delete;
    ReportSetup& operator=(const ReportSetup&) = delete;

    // The report on these folders and this clock, drafts through QDesktopServices while a mail
    // program is said to be there.
    ProblemReport report() const;

    const std::filesystem::path& home() const { return root_; }
    const std::filesystem::path& desktop() const { return desktop_; }
    const std::filesystem::path& documents() const { return documents_; }
    const std::filesystem::path& logs() const { return logs_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    // "Palomir problem report 2025-03-14 09-05-33".
    static std::string reportName();

    // Writes a log of that name and age (its change time `age` before fixedNow()).
    void writeLog(const std::string& name, const std::string& text,
                  std::chrono::hours age = std::chrono::hours(1)) const;
    // The report folders kept in the temporary folder (after a failed archive).
    std::vector<std::filesystem::path> keptReportFolders() const;

    // The Desktop the report is given (the test's own at first); empty when the system names none.
    std::filesystem::path desktopInUse;
    // The documents folder likewise.
    std::filesystem::path documentsInUse;
    SystemInfo system = fakeSystem();
    // Whether the desktop names a mail program; without one no draft is handed over.
    bool hasMailProgram = true;

private:
    std::filesystem::path root_;
    std::filesystem::path desktop_;
    std::filesystem::path documents_;
    std::filesystem::path logs_;
    std::filesystem::path temporary_;
    std::optional<QByteArray> savedTmpDir_;
    std::optional<QByteArray> savedTimeZone_;
};

} // namespace palomir::test
