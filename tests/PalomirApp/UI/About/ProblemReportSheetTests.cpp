#include "ReportSetup.h"

#include "Fixture/UIFixture.h"
#include "UI/About/AboutView.h"
#include "UI/About/ProblemReportSheet.h"
#include "UI/Design/PalomirButton.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::DraftCatcher;
using test::ReportSetup;
using test::UIFixture;

// The About page shown with its report button, and the parts of the sheet it opens.
class ProblemReportSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        view_.resize(UIFixture::kMainWindowSize);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    ProblemReportSheet& openSheet()
    {
        QTest::mouseClick(view_.findChild<PalomirButton*>(QStringLiteral("aboutReportButton")), Qt::LeftButton);
        EXPECT_NE(view_.reportSheet(), nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.reportSheet()));
        return *view_.reportSheet();
    }

    template <typename Widget>
    static Widget* part(ProblemReportSheet& sheet, const char* name)
    {
        return sheet.findChild<Widget*>(QString::fromLatin1(name));
    }

    static QString primaryTitle(ProblemReportSheet& sheet)
    {
        return part<PalomirButton>(sheet, "reportPrimary")->text();
    }

    void pressPrimary(ProblemReportSheet& sheet)
    {
        QTest::mouseClick(part<PalomirButton>(sheet, "reportPrimary"), Qt::LeftButton);
    }

    // Whether the sheet went: closed sheets delete themselves.
    bool closed()
    {
        return QTest::qWaitFor([&] { return view_.reportSheet() == nullptr; });
    }

    UIFixture fixture_;
    ReportSetup setup_;
    DraftCatcher drafts_;
    AboutView view_ {fixture_.state(), setup_.report()};
};

TEST_F(ProblemReportSheetTest, OpensEmptyAndThePreviewFollowsTheNote)
{
    auto& sheet = openSheet();
    EXPECT_EQ(sheet.width(), ProblemReportSheet::kWidth);
    EXPECT_TRUE(sheet.isModal());
    auto* note = part<QPlainTextEdit>(sheet, "reportNote");
    EXPECT_TRUE(note->toPlainText().isEmpty());
    EXPECT_GE(note->height(), ProblemReportSheet::kNoteMinimumHeight);
    EXPECT_FALSE(part<QScrollArea>(sheet, "reportPreviewArea")->isVisible());
    EXPECT_FALSE(part<QLabel>(sheet, "reportSaved")->isVisible());
    EXPECT_EQ(primaryTitle(sheet), "Create report and open email");

    QTest::mouseClick(part<QToolButton>(sheet, "reportPreviewToggle"), Qt::LeftButton);
    auto* area = part<QScrollArea>(sheet, "reportPreviewArea");
    ASSERT_TRUE(area->isVisible());
    EXPECT_EQ(area->height(), ProblemReportSheet::kPreviewHeight);
    auto* preview = part<QLabel>(sheet, "reportPreview");
    EXPECT_TRUE(preview->text().startsWith("Palomir problem report\n"));
    EXPECT_FALSE(preview->text().contains("What happened"));

    note->setFocus();
    QTest::keyClicks(note, "Froze, password=hunter2");
    EXPECT_TRUE(preview->text().contains("What happened, in the operator's words:\nFroze, [removed]\n"))
        << preview->text().toStdString();
    EXPECT_FALSE(preview->text().contains("hunter2"));
}

TEST_F(ProblemReportSheetTest, TabInTheNoteMovesToTheNextControlAndTypesNothing)
{
    auto& sheet = openSheet();
    auto* note = part<QPlainTextEdit>(sheet, "reportNote");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(note)->text(QAccessible::Name),
              "What were you doing, and what happened?")
        << "the question names the field";
    note->setFocus();
    QTest::keyClicks(note, "Froze");
    QTest::keyClick(note, Qt::Key_Tab);
    EXPECT_EQ(note->toPlainText(), "Froze");
    EXPECT_FALSE(note->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(note->hasFocus());
}

TEST_F(ProblemReportSheetTest, ASuccessShowsTheSavedLineAndDoneCloses)
{
    auto& sheet = openSheet();
    pressPrimary(sheet);
    ASSERT_EQ(drafts_.drafts().size(), 1u);
    auto* saved = part<QLabel>(sheet, "reportSaved");
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text().toStdString(),
              "Saved to your Desktop as “" + ReportSetup::reportName()
                  + ".zip”. Attach it to the email before sending.");
    EXPECT_EQ(primaryTitle(sheet), "Done");
    EXPECT_FALSE(part<QWidget>(sheet, "reportNoMailRow")->isVisible());

    // Edits still reach the preview, but nothing more is written or sent.
    QTest::keyClicks(part<QPlainTextEdit>(sheet, "reportNote"), "later");
    pressPrimary(sheet);
    EXPECT_TRUE(closed());
    EXPECT_EQ(drafts_.drafts().size(), 1u);

    // The next sheet starts afresh.
    auto& again = openSheet();
    EXPECT_TRUE(part<QPlainTextEdit>(again, "reportNote")->toPlainText().isEmpty());
    EXPECT_FALSE(part<QLabel>(again, "reportSaved")->isVisible());
    EXPECT_EQ(primaryTitle(again), "Create report and open email");
}

TEST_F(ProblemReportSheetTest, OffTheDesktopTheSavedLineNamesTheFolderReallyUsed)
{
    setup_.desktopInUse.clear();
    auto& sheet = openSheet();
    pressPrimary(sheet);
    EXPECT_EQ(part<QLabel>(sheet, "reportSaved")->text().toStdString(),
              "Saved in the folder “" + setup_.documents().string() + "” as “" + ReportSetup::reportName()
                  + ".zip”. Attach it to the email before sending.");
}

TEST_F(ProblemReportSheetTest, AfterAFailedArchiveASecondPressComposesAnew)
{
    std::filesystem::create_directory(setup_.desktop() / (ReportSetup::reportName() + ".zip"));
    auto& sheet = openSheet();
    pressPrimary(sheet);
    pressPrimary(sheet);
    EXPECT_EQ(drafts_.drafts().size(), 2u);
    EXPECT_EQ(drafts_.lastBody().find("Please attach it"), std::string::npos);
    EXPECT_FALSE(part<QLabel>(sheet, "reportSaved")->isVisible());
    EXPECT_EQ(primaryTitle(sheet), "Create report and open email");
}

// With no mail program nothing else would show: the sheet says so, names where the report lies
// (the archive, or the folder kept when archiving failed) and copies that path on request.
TEST_F(ProblemReportSheetTest, WithoutAMailProgramTheSheetSaysSoAndOffersThePath)
{
    setup_.hasMailProgram = false;
    for (const bool archived : {true, false}) {
        SCOPED_TRACE(archived);
        const auto zip = setup_.desktop() / (ReportSetup::reportName() + ".zip");
        if (!archived) {
            std::filesystem::remove(zip);
            std::filesystem::create_directory(zip);
        }
        auto& sheet = openSheet();
        pressPrimary(sheet);
        EXPECT_TRUE(drafts_.drafts().empty());
        const auto kept = setup_.keptReportFolders();
        ASSERT_EQ(kept.size(), archived ? 0u : 1u);
        const auto location = archived ? zip : kept.front();

        auto* line = part<QLabel>(sheet, "reportNoMail");
        ASSERT_TRUE(line->isVisible());
        EXPECT_EQ(line->text().toStdString(),
                  "No mail program opened, so no email was started. The report is saved as “" + location.string()
                      + "”: send it to support@palomir.app.");
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_FALSE(part<QLabel>(sheet, "reportSaved")->isVisible()) << "no email to attach it to";
        EXPECT_EQ(primaryTitle(sheet), archived ? "Done" : "Create report and open email");

        auto* copy = part<PalomirButton>(sheet, "reportCopyPath");
        ASSERT_TRUE(copy->isVisible());
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), location.string());
        EXPECT_EQ(copy->text(), "Path copied");
        QTest::keyClick(&sheet, Qt::Key_Escape);
        ASSERT_TRUE(closed());
    }
}

TEST_F(ProblemReportSheetTest, EscapeClosesBeforeAndAfterComposing)
{
    QTest::keyClick(&openSheet(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(drafts_.drafts().empty());

    auto& sheet = openSheet();
    pressPrimary(sheet);
    QTest::keyClick(part<QPlainTextEdit>(sheet, "reportNote"), Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_EQ(drafts_.drafts().size(), 1u);
}

} // namespace
} // namespace palomir
