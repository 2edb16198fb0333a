#include "ReportSetup.h"

#include "Support/FileUtil.h"

#include <QDesktopServices>
#include <QUrlQuery>

#include <sys/stat.h>
#include <sys/time.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace palomir::test {

namespace {

std::optional<QByteArray> swapEnvironment(const char* name, const QByteArray& value)
{
    std::optional<QByteArray> saved;
    if (qEnvironmentVariableIsSet(name))
        saved = qgetenv(name);
    qputenv(name, value);
    tzset();
    return saved;
}

void restoreEnvironment(const char* name, const std::optional<QByteArray>& saved)
{
    if (saved)
        qputenv(name, *saved);
    else
        qunsetenv(name);
    tzset();
}

std::string queryValue(const QUrl& url, const QString& key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

} // namespace

DraftCatcher::DraftCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "take");
}
DraftCatcher::~DraftCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

void DraftCatcher::take(const QUrl& url)
{
    drafts_.push_back(url);
}

std::string DraftCatcher::lastSubject() const
{
    return drafts_.empty() ? std::string() : queryValue(drafts_.back(), QStringLiteral("subject"));
}

std::string DraftCatcher::lastBody() const
{
    return drafts_.empty() ? std::string() : queryValue(drafts_.back(), QStringLiteral("body"));
}

std::chrono::system_clock::time_point ReportSetup::fixedNow()
{
    std::tm parts {};
    parts.tm_year = 2025 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 14;
    parts.tm_hour = 9;
    parts.tm_min = 5;
    parts.tm_sec = 33;
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

SystemInfo ReportSetup::fakeSystem()
{
    return {
        .version = "2.4.1",
        .build = "abc1234",
        .osName = "Debian GNU/Linux 12 (bookworm)",
        .kernelRelease = "6.1.0-28-amd64",
        .model = "Studio PC",
        .cores = 8,
        .memoryBytes = 16ull << 30,
        .ndiRuntimeVersion = std::nullopt,
    };
}

ReportSetup::ReportSetup()
{
    std::array<char, 64> pattern {};
    std::snprintf(pattern.data(), pattern.size(), "%s", "/tmp/palomir-report-test-XXXXXX");
    root_ = ::mkdtemp(pattern.data());
    desktop_ = root_ / "Desktop";
    documents_ = root_ / "Documents";
    logs_ = root_ / "logs";
    temporary_ = root_ / "tmp";
    desktopInUse = desktop_;
    documentsInUse = documents_;
    for (const auto& folder : {desktop_, documents_, logs_, temporary_})
        std::filesystem::create_directories(folder);
    savedTmpDir_ = swapEnvironment("TMPDIR", QByteArray::fromStdString(temporary_.string()));
    savedTimeZone_ = swapEnvironment("TZ", "UTC");
}

ReportSetup::~ReportSetup()
{
    restoreEnvironment("TMPDIR", savedTmpDir_);
    restoreEnvironment("TZ", savedTimeZone_);
    std::error_code error;
    std::filesystem::permissions(desktop_, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(root_, error);
}

ProblemReport ReportSetup::report() const
{
    auto environment = ProblemReport::Environment::system();
    environment.systemInfo = [this] { return system; };
    environment.desktop = [this] { return desktopInUse; };
    environment.documents = [this] { return documentsInUse; };
    environment.home = [this] { return root_; };
    environment.logs = [this] { return logs_; };
    environment.now = [] { return fixedNow(); };
    environment.openUrl = [this](const QUrl& url) { return hasMailProgram && QDesktopServices::openUrl(url); };
    return ProblemReport(std::move(environment));
}

std::string ReportSetup::reportName()
{
    return "Palomir problem report 2025-03-14 09-05-33";
}

void ReportSetup::writeLog(const std::string& name, const std::string& text, std::chrono::hours age) const
{
    const auto path = logs_ / name;
    FileUtil::atomicWrite(path, text);
    const auto changed = std::chrono::system_clock::to_time_t(fixedNow() - age);
    const std::array<timeval, 2> times {{{changed, 0}, {changed, 0}}};
    ::utimes(path.c_str(), times.data());
}

std::vector<std::filesystem::path> ReportSetup::keptReportFolders() const
{
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (const auto& scratch : std::filesystem::directory_iterator(temporary_, error))
        if (std::filesystem::is_directory(scratch.path() / reportName()))
            folders.push_back(scratch.path() / reportName());
    return folders;
}

} // namespace palomir::test
