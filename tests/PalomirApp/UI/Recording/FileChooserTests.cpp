// The production folder and file chooser: Qt's own dialog, answering when it closes.
#include "UI/Design/DialogFileChooser.h"

#include "TestSupport/MainLoop.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

TEST(DialogFileChooser, OffersFoldersOnlyOrTheGivenFiltersAndAnswersACancelAsNone)
{
    TempHome home;
    QWidget window;
    window.show();
    const QString folder = QString::fromStdString(home.root().string());

    FileChooser::Request folders;
    folders.mode = FileChooser::Mode::directory;
    folders.title = QStringLiteral("Recordings");
    folders.message = QStringLiteral("Where new takes go.");
    folders.confirm = QStringLiteral("Choose");
    folders.folder = folder;
    std::unique_ptr<QFileDialog> directory(DialogFileChooser::dialog(&window, folders));
    EXPECT_EQ(directory->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(directory->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(directory->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(directory->testOption(QFileDialog::ReadOnly)) << "new folders may be made";
    EXPECT_EQ(directory->windowModality(), Qt::WindowModal);
    EXPECT_EQ(directory->windowTitle(), "Recordings");
    EXPECT_EQ(directory->labelText(QFileDialog::Accept), "Choose");
    EXPECT_EQ(directory->directory().absolutePath(), QDir(folder).absolutePath());
    bool messageShown = false;
    for (const QLabel* label : directory->findChildren<QLabel*>())
        messageShown = messageShown || label->text() == folders.message;
    EXPECT_TRUE(messageShown);

    FileChooser::Request files;
    files.mode = FileChooser::Mode::file;
    files.nameFilters = {QStringLiteral("Movies (*.mov *.mp4)"), QStringLiteral("Stills (*.png)")};
    std::unique_ptr<QFileDialog> file(DialogFileChooser::dialog(&window, files));
    EXPECT_EQ(file->fileMode(), QFileDialog::ExistingFile);
    EXPECT_FALSE(file->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(file->nameFilters(), files.nameFilters);

    directory.reset();
    file.reset();
    std::vector<std::optional<QString>> answers;
    DialogFileChooser().choose(&window, folders, [&answers](std::optional<QString> path) { answers.push_back(path); });
    QPointer<QFileDialog> open = window.findChild<QFileDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(runEventsUntil([&] { return open && open->isVisible(); }, 10s));
    open->reject();
    ASSERT_TRUE(runEventsUntil([&] { return !answers.empty() && !open; }, 10s)) << "the dialog deletes itself";
    EXPECT_EQ(answers, (std::vector<std::optional<QString>> {std::nullopt}));
}

} // namespace
} // namespace palomir::test
