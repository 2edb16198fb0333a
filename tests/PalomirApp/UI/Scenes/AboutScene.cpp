/*
 * Builds the About page over a fixture's state, pads it onto the window background and, when
 * asked, puts a report sheet on top of it. The page and the sheet each get their own
 * ProblemReport, but both environments point at the same temporary folder. The sheet is driven
 * through its widgets, found by object name, so those names must match the ones the sheet sets.
 * The last step, scrolling the preview, waits until the scene has been shown.
 */
#include "Scenes/AboutScene.h"

#include "Fixture/ReportState.h"
#include "Fixture/UIFixture.h"
#include "Report/ProblemReport.h"
#include "UI/About/AboutView.h"
#include "UI/About/ProblemReportSheet.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace palomir::screens {

namespace {

constexpr int kHostPadding = 28;
// The preview's empty line before the Inputs section, counted from 0 with the note's block.
constexpr int kInputsLine = 18;

// Starts from the system environment and replaces the parts set below. A scene with a sheet calls
// this twice on one folder, which works because create_directories accepts folders that exist. The
// lambdas hold their own copy of root, so they stay valid after the return.
ProblemReport::Environment aboutSceneReportEnvironment(const QString& folder)
{
    const std::filesystem::path root = folder.toStdString();
    std::filesystem::create_directories(root / "Desktop");
    std::filesystem::create_directories(root / "logs");
    auto environment = ProblemReport::Environment::system();
    environment.systemInfo = [] {
        // The ull suffix keeps the shift in 64 bits: 16 << 30 is 17179869184, too large for a
        // 32-bit int.
        return SystemInfo {"1.0",       "abc1234",   "Debian GNU/Linux 12 (bookworm)", "6.1.0-28-amd64", "Studio PC", 8,
                           16ull << 30, std::nullopt};
    };
    environment.desktop = [root] { return root / "Desktop"; };
    environment.documents = [root] { return root / "Documents"; };
    environment.home = [root] { return root; };
    environment.logs = [root] { return root / "logs"; };
    environment.openUrl = [](const QUrl&) { return true; };
    return environment;
}

} // namespace

AboutScene::AboutScene(const QSize& size, Sheet sheet) : fixture_(std::make_unique<test::UIFixture>())
{
    resize(size);
    test::ReportState::prepare(fixture_->environment());
    test::ReportState::populate(fixture_->state());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kHostPadding, kHostPadding, kHostPadding, kHostPadding);
    auto* view = new AboutView(fixture_->state(), ProblemReport(aboutSceneReportEnvironment(folders_.path())));
    layout->addWidget(view);
    view->appear();
    if (sheet != Sheet::none)
        showSheet(sheet);
}

std::vector<std::unique_ptr<QWidget>> AboutScene::windows(const QSize& size, Sheet sheet)
{
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<AboutScene>(size, sheet));
    return windows;
}

// Members are destroyed before QWidget's own destructor deletes children, so without this the
// children would outlive fixture_. Only direct children are listed, since each deletes its own
// subtree and a recursive list would delete those widgets twice.
AboutScene::~AboutScene()
{
    // The page and the sheet read the state: they go before the fixture does.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void AboutScene::showSheet(Sheet sheet)
{
    auto* report =
        new ProblemReportSheet(fixture_->state(), ProblemReport(aboutSceneReportEnvironment(folders_.path())), this);
    // Drawn inside the scene's window, where a screenshot of one window shows it over the page.
    report->setWindowFlags(Qt::Widget);
    if (sheet == Sheet::preview) {
        report->findChild<QPlainTextEdit*>(QStringLiteral("reportNote"))
            ->setPlainText(QStringLiteral("Stream froze at 21:04, password=hunter2"));
        report->findChild<QToolButton*>(QStringLiteral("reportPreviewToggle"))->setChecked(true);
    } else {
        report->findChild<QPlainTextEdit*>(QStringLiteral("reportNote"))
            ->setPlainText(QStringLiteral("Input 3 dropped out twice during the sermon."));
        report->findChild<PalomirButton*>(QStringLiteral("reportPrimary"))->click();
    }
    // The sheet is in no layout, so it takes its own size, after the note and toggle have changed
    // its contents.
    report->adjustSize();
    report->show();
}

void AboutScene::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once laid out at its shown size: the preview scrolled to its Inputs section.
    QTimer::singleShot(0, this, [this] {
        auto* preview = findChild<QLabel*>(QStringLiteral("reportPreview"));
        auto* area = findChild<QScrollArea*>(QStringLiteral("reportPreviewArea"));
        // With a line spacing of 15 and a top margin of 8 the bar goes to 15 * 18 + 8 = 278, or to
        // its maximum if that is less. Without an open preview nothing scrolls.
        if (preview && area && area->isVisible())
            area->verticalScrollBar()->setValue(QFontMetrics(preview->font()).lineSpacing() * kInputsLine
                                                + preview->contentsMargins().top());
    });
}

void AboutScene::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::windowBackground(rect()));
}

} // namespace palomir::screens
