#include "ReportSetup.h"

#include "Core/AppState.h"
#include "Support/FileUtil.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

using test::DraftCatcher;
using test::ReportSetup;
using test::TestAppEnvironment;

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The archive's entries as `unzip -Z1` names them, sorted.
std::vector<std::string> zipEntries(const std::filesystem::path& archive)
{
    std::istringstream lines(test::runShell("unzip -Z1 " + quoted(archive)).output);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);)
        entries.push_back(line);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> bodyLines(const std::string& body)
{
    std::istringstream lines(body);
    std::vector<std::string> result;
    for (std::string line; std::getline(lines, line);)
        result.push_back(line);
    return result;
}

// The application's own temporary home comes first, so the report's temporary folder (TMPDIR)
// is the one in force while a test runs.
class ProblemReportCompose : public testing::Test {
protected:
    TestAppEnvironment environment_;
    ReportSetup setup_;
    DraftCatcher drafts_;
    AppState& state_ = environment_.state();
};

TEST_F(ProblemReportCompose, ZipsTheReportAndTenRecentLogsOntoTheDesktop)
{
    // One name not in ASCII, as a log may carry.
    for (int i = 0; i < 11; ++i)
        setup_.writeLog("palomir-" + std::to_string(i) + (i == 3 ? "-café" : "") + ".log", "line\n");
    setup_.writeLog("Palomir-old.log", "old\n", std::chrono::hours(8 * 24));
    setup_.writeLog("Other-crash.log", "other\n");
    std::filesystem::create_directory(setup_.logs() / "palomir-folder");
    std::filesystem::create_symlink(setup_.logs() / "palomir-0.log", setup_.logs() / "palomir-link.log");

    const auto composed = setup_.report().compose(state_, "It froze.");
    const auto& archive = composed.archive;
    ASSERT_TRUE(archive);
    EXPECT_EQ(*archive, setup_.desktop() / (ReportSetup::reportName() + ".zip"));
    EXPECT_EQ(composed.location, *archive);
    EXPECT_TRUE(composed.mailOpened);
    EXPECT_EQ(test::runShell("unzip -tq " + quoted(*archive)).status, 0);
    const auto entries = zipEntries(*archive);
    const auto folder = ReportSetup::reportName() + "/";
    ASSERT_EQ(entries.size(), 12u) << test::runShell("unzip -Z1 " + quoted(*archive)).output;
    EXPECT_EQ(entries.front(), folder);
    EXPECT_EQ(entries.back(), folder + "report.txt");
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].starts_with(folder + "palomir-")) << entries[i];
        EXPECT_NE(entries[i], folder + "palomir-link.log");
        EXPECT_NE(entries[i], folder + "palomir-folder/");
    }
    // The report folder went with the successful archive.
    EXPECT_TRUE(setup_.keptReportFolders().empty());

    ASSERT_EQ(drafts_.drafts().size(), 1u);
    EXPECT_EQ(drafts_.drafts().front().scheme(), "mailto");
    EXPECT_EQ(drafts_.drafts().front().path(), "support@palomir.app");
    EXPECT_EQ(drafts_.lastSubject(), "Palomir problem report");
    const auto lines = bodyLines(drafts_.lastBody());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "It froze.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "---");
    EXPECT_EQ(lines[3], "A report with the details is on the Desktop:");
    EXPECT_EQ(lines[4], ReportSetup::reportName() + ".zip");
    EXPECT_EQ(lines[5], "Please attach it to this email before sending.");
    // The attachment paragraph, its blank line, then at most fourteen summary lines.
    EXPECT_EQ(lines.size(), 7u + 14u);
    EXPECT_EQ(lines[7], "Palomir problem report");
}

// The temporary folder is shared by every user: without a Desktop the archive goes to the documents
// folder, else to the home folder, readable by the user alone, and the draft names that folder.
TEST(ProblemReportArchiveFolder, DesktopElseDocumentsElseHomeNeverTheTemporaryFolder)
{
    for (const int missing : {0, 1, 2}) {
        TestAppEnvironment environment;
        ReportSetup setup;
        DraftCatcher drafts;
        if (missing >= 1)
            setup.desktopInUse = setup.home() / "no Desktop";
        if (missing >= 2)
            setup.documentsInUse.clear();
        const auto expected = std::vector {setup.desktop(), setup.documents(), setup.home()}[missing];
        const auto composed = setup.report().compose(environment.state(), "");
        ASSERT_TRUE(composed.archive) << missing;
        EXPECT_EQ(composed.archive->parent_path(), expected);
        EXPECT_EQ(composed.onDesktop, missing == 0);
        EXPECT_EQ(test::runShell("unzip -tq " + quoted(*composed.archive)).status, 0);
        EXPECT_EQ(std::filesystem::status(*composed.archive).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_TRUE(std::filesystem::is_empty(setup.temporary())) << missing;
        // A blank note starts the body at once.
        const std::string place = missing == 0 ? "on the Desktop" : "in the folder \u201C" + expected.string() + "\u201D";
        EXPECT_TRUE(drafts.lastBody().starts_with("---\nA report with the details is " + place + ":\n"
                                                  + ReportSetup::reportName() + ".zip\n"))
            << drafts.lastBody();
    }
}

// A Desktop nobody may write to, and a folder in the archive's place. The first is procfs, which
// refuses new files even to a process that bypasses permissions (as these tests may run).
TEST(ProblemReportFailedArchive, DraftsWithoutTheAttachmentAndKeepsTheFolder)
{
    for (const bool readOnlyDesktop : {true, false}) {
        TestAppEnvironment environment;
        ReportSetup setup;
        DraftCatcher drafts;
        if (readOnlyDesktop)
            setup.desktopInUse = "/proc/self/fdinfo";
        else
            std::filesystem::create_directory(setup.desktop() / (ReportSetup::reportName() + ".zip"));
        const auto composed = setup.report().compose(environment.state(), "  \n");
        EXPECT_FALSE(composed.archive) << readOnlyDesktop;
        EXPECT_TRUE(composed.mailOpened);
        ASSERT_EQ(drafts.drafts().size(), 1u);
        EXPECT_TRUE(drafts.lastBody().starts_with("---\nPalomir problem report\n")) << drafts.lastBody();
        const auto kept = setup.keptReportFolders();
        ASSERT_EQ(kept.size(), 1u) << readOnlyDesktop;
        EXPECT_TRUE(std::filesystem::is_regular_file(kept.front() / "report.txt"));
        EXPECT_EQ(composed.location, kept.front());
    }
}

TEST_F(ProblemReportCompose, WhatIsAtTheArchivePlaceIsNeverDeletedThrough)
{
    const auto archive = setup_.desktop() / (ReportSetup::reportName() + ".zip");
    const auto precious = setup_.logs() / "precious.txt";
    FileUtil::atomicWrite(precious, "keep me");

    // A link: removed itself, what it points at stays, and the archive is made afresh.
    std::filesystem::create_symlink(precious, archive);
    ASSERT_TRUE(setup_.report().compose(state_, "").archive);
    EXPECT_EQ(FileUtil::readFile(precious), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(archive));
    EXPECT_EQ(test::runShell("unzip -tq " + quoted(archive)).status, 0);

    // A folder: left as it is, with its contents; archiving fails and the draft has no attachment.
    std::filesystem::remove(archive);
    std::filesystem::create_directory(archive);
    FileUtil::atomicWrite(archive / "inside.txt", "mine");
    EXPECT_FALSE(setup_.report().compose(state_, "").archive);
    EXPECT_EQ(FileUtil::readFile(archive / "inside.txt"), "mine");
    EXPECT_EQ(drafts_.lastBody().find("Please attach it"), std::string::npos);

    // An earlier archive of the same name is replaced.
    std::filesystem::remove_all(archive);
    FileUtil::atomicWrite(archive, "earlier");
    ASSERT_TRUE(setup_.report().compose(state_, "").archive);
    EXPECT_EQ(test::runShell("unzip -tq " + quoted(archive)).status, 0);
}

TEST_F(ProblemReportCompose, TheDraftCarriesTheNoteRedacted)
{
    ASSERT_TRUE(
        setup_.report().compose(state_, "\n  Froze, password=hunter2 and rtsp://op:pw1@127.0.0.1/x  \n").archive);
    const auto body = drafts_.lastBody();
    EXPECT_TRUE(body.starts_with("Froze, [removed] and rtsp://[removed]@127.0.0.1/x\n\n---\n")) << body;
    EXPECT_EQ(body.find("hunter2"), std::string::npos);
    EXPECT_EQ(body.find("pw1"), std::string::npos);
    // Fully percent-encoded: nothing of the query reads as a separator or a blank.
    const auto encoded = drafts_.drafts().back().toString(QUrl::FullyEncoded).toStdString();
    EXPECT_EQ(encoded.find(' '), std::string::npos);
    EXPECT_EQ(encoded.find('+'), std::string::npos);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

} // namespace
} // namespace palomir
