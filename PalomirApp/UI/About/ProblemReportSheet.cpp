/*
 * Lays out the note, a folding preview, two result messages and the buttons, then drives them from
 * two events. Each change to the note goes through refreshPreview(), which recomposes the text
 * only while the preview is open. The primary button goes through primaryPressed(), which composes
 * the report and shows either the saved message or the row for a missing mail program. written_
 * holds the state between presses: once it has a path, the same button closes the sheet.
 */
#include "UI/About/ProblemReportSheet.h"

#include "Report/ReportMailDraft.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace palomir {

namespace {

constexpr int kPreviewPadding = 8;
constexpr const char* kCreateTitle = "Create report and open email";
constexpr const char* kDoneTitle = "Done";
constexpr const char* kCopyPathTitle = "Copy path";
constexpr const char* kPathCopiedTitle = "Path copied";

// A plain child widget paints no background of its own unless auto-fill is on; the colour then
// comes from the Window role. The palette is copied, changed and set back, which leaves its other
// roles as they were.
void fillWith(QWidget* widget, const QColor& color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace

ProblemReportSheet::ProblemReportSheet(AppState& state, ProblemReport report, QWidget* parent)
    : QDialog(parent), state_(state), report_(std::move(report))
{
    setWindowTitle(QStringLiteral("Report a problem"));
    setFixedWidth(kWidth);
    SheetFrame::apply(*this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(PlainLabel::make(QStringLiteral("Report a problem"), Font::cardTitle(), Palette::text()));
    const QString prompt = QStringLiteral("What were you doing, and what happened?");
    column->addWidget(PlainLabel::make(prompt, Font::caption(), Palette::muted(), true));

    note_ = new QPlainTextEdit;
    note_->setObjectName(QStringLiteral("reportNote"));
    // The question above it names the field to a screen reader.
    note_->setAccessibleName(prompt);
    palomirField(note_);
    note_->setMinimumHeight(kNoteMinimumHeight);
    // A keyboard user leaves the note with Tab, as from every other field.
    note_->setTabChangesFocus(true);
    // refreshPreview() uses the widgets that buildPreview() creates below, so the note must not be
    // given text before that call.
    connect(note_, &QPlainTextEdit::textChanged, this, &ProblemReportSheet::refreshPreview);
    column->addWidget(note_);

    buildPreview();
    column->addWidget(previewToggle_, 0, Qt::AlignLeft);
    column->addWidget(previewArea_);

    saved_ = PlainLabel::make(QString(), Font::caption(), Palette::ok(), true);
    saved_->setObjectName(QStringLiteral("reportSaved"));
    // Hidden widgets take no room in the layout, so the sheet starts without a gap for the
    // messages that follow a press.
    saved_->hide();
    column->addWidget(saved_);

    buildNoMailRow();
    column->addWidget(noMailRow_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new PalomirButton(QStringLiteral("Cancel"), PalomirGhostButtonStyle {true, Palette::text()});
    cancel->setObjectName(QStringLiteral("reportCancel"));
    // Escape rejects the dialog as this button does.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    primary_ = new PalomirButton(QString::fromLatin1(kCreateTitle), PalomirPrimaryButtonStyle {true, std::nullopt});
    primary_->setObjectName(QStringLiteral("reportPrimary"));
    connect(primary_, &QAbstractButton::clicked, this, &ProblemReportSheet::primaryPressed);
    buttons->addWidget(primary_);
    column->addLayout(buttons);
}

// For "/tmp/out/a.zip" off the Desktop, the folder is "/tmp/out" and the name "a.zip". Both are
// filled in by one arg() call, so a percent sign and digit in a folder name is not taken for a
// placeholder.
QString ProblemReportSheet::savedText(const std::filesystem::path& archive, bool onDesktop)
{
    const auto name = QString::fromStdString(archive.filename().string());
    if (onDesktop)
        return QStringLiteral("Saved to your Desktop as “%1”. Attach it to the email before sending.").arg(name);
    return QStringLiteral("Saved in the folder “%1” as “%2”. Attach it to the email before sending.")
        .arg(QString::fromStdString(archive.parent_path().string()), name);
}

// An empty location ends the message after its first sentence, so it never claims that a report
// was saved.
QString ProblemReportSheet::noMailText(const std::filesystem::path& location)
{
    const QString opening = QStringLiteral("No mail program opened, so no email was started.");
    if (location.empty())
        return opening;
    return opening
        + QStringLiteral(" The report is saved as “%1”: send it to %2.")
              .arg(QString::fromStdString(location.string()), QString::fromLatin1(ReportMailDraft::kSupportAddress));
}

void ProblemReportSheet::buildNoMailRow()
{
    noMailRow_ = new QWidget;
    noMailRow_->setObjectName(QStringLiteral("reportNoMailRow"));
    auto* row = new QHBoxLayout(noMailRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    noMail_ = PlainLabel::make(QString(), Font::caption(), Palette::warn(), true);
    noMail_->setObjectName(QStringLiteral("reportNoMail"));
    // The path is there to be copied by hand as well.
    noMail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(noMail_, 1);
    copyPath_ = new PalomirButton(QString::fromLatin1(kCopyPathTitle), PalomirGhostButtonStyle {true, Palette::text()});
    copyPath_->setObjectName(QStringLiteral("reportCopyPath"));
    // Reads reportPath_ at the time of the click, so it copies the path of the latest attempt. The
    // changed title stays until showNoMail() resets it.
    connect(copyPath_, &QAbstractButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(reportPath_);
        copyPath_->setText(QString::fromLatin1(kPathCopiedTitle));
    });
    row->addWidget(copyPath_, 0, Qt::AlignTop);
    noMailRow_->hide();
}

void ProblemReportSheet::buildPreview()
{
    previewToggle_ = new QToolButton;
    previewToggle_->setObjectName(QStringLiteral("reportPreviewToggle"));
    previewToggle_->setText(QStringLiteral("Show what will be sent"));
    previewToggle_->setFont(Font::caption());
    previewToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    previewToggle_->setArrowType(Qt::RightArrow);
    previewToggle_->setAutoRaise(true);
    previewToggle_->setCheckable(true);
    palomirDisclosure(previewToggle_);
    // toggled fires after the checked state has changed, and refreshPreview() relies on that
    // state.
    connect(previewToggle_, &QToolButton::toggled, this, &ProblemReportSheet::setPreviewOpen);

    preview_ = PlainLabel::make(QString(), Font::numeric(), Palette::muted(), true);
    preview_->setObjectName(QStringLiteral("reportPreview"));
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_->setContentsMargins(kPreviewPadding, kPreviewPadding, kPreviewPadding, kPreviewPadding);
    fillWith(preview_, Palette::panel());

    previewArea_ = new QScrollArea;
    previewArea_->setObjectName(QStringLiteral("reportPreviewArea"));
    previewArea_->setWidget(preview_);
    // Lets the label take the width of the viewport and wrap to it, which is needed because the
    // horizontal scroll bar is off.
    previewArea_->setWidgetResizable(true);
    previewArea_->setFixedHeight(kPreviewHeight);
    previewArea_->setFrameShape(QFrame::NoFrame);
    // Always shown, so the width left for the text, and with it the line breaks, does not shift as
    // the text grows.
    previewArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    previewArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillWith(previewArea_->viewport(), Palette::panel());
    previewArea_->hide();
}

// On closing, the area is hidden and the toggle unchecked by the time refreshPreview() runs, so
// nothing is composed. adjustSize() then lets the sheet grow or shrink with the area.
void ProblemReportSheet::setPreviewOpen(bool open)
{
    previewToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    previewArea_->setVisible(open);
    refreshPreview();
    adjustSize();
}

// Only while open: the text reads the system's files and the whole state.
void ProblemReportSheet::refreshPreview()
{
    // isVisible() is false while the sheet itself is not shown, even if the area is open; the
    // toggle's state covers that case.
    if (previewArea_->isVisible() || previewToggle_->isChecked())
        preview_->setText(QString::fromStdString(report_.text(state_, note())));
}

// The first press composes the report and a press after a success accepts the dialog. If no
// archive was written, written_ stays empty and the title unchanged, so the next press composes
// again with the note as it then stands.
void ProblemReportSheet::primaryPressed()
{
    if (written_) {
        accept();
        return;
    }
    const auto composed = report_.compose(state_, note());
    // Runs whether or not an archive was written, because a missing mail program and a failed
    // write are separate outcomes. With an archive but no mail program, only this row shows and
    // saved_ stays hidden.
    showNoMail(composed);
    written_ = composed.archive;
    if (written_) {
        saved_->setText(savedText(*written_, composed.onDesktop));
        // Attaching to an email only makes sense when one was started.
        saved_->setVisible(composed.mailOpened);
        primary_->setText(QString::fromLatin1(kDoneTitle));
    }
    // The messages shown or hidden above change the height the sheet needs.
    adjustSize();
}

void ProblemReportSheet::showNoMail(const ProblemReport::Composed& composed)
{
    // A later attempt that does open the mail program hides the row left by an earlier one.
    noMailRow_->setVisible(!composed.mailOpened);
    if (composed.mailOpened)
        return;
    reportPath_ = QString::fromStdString(composed.location.string());
    noMail_->setText(noMailText(composed.location));
    // Takes back "Path copied" from an earlier attempt, since the clipboard may not hold the new
    // path.
    copyPath_->setText(QString::fromLatin1(kCopyPathTitle));
    // With no location there is no path to copy, so only the message remains.
    copyPath_->setVisible(!composed.location.empty());
}

// toStdString() yields UTF-8, so accents and other scripts in the note are kept; the preview and
// the report both take the note from here.
std::string ProblemReportSheet::note() const
{
    return note_->toPlainText().toStdString();
}

} // namespace palomir
