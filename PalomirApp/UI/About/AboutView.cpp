/*
 * Builds the page once, in the constructor, as a column of a header and three cards; each builder
 * returns a widget that the column's layout then places under the page. Only the rights notice
 * changes later: refresh() rewrites it at the end of construction and whenever the page appears.
 * The support card's button leads to openReportSheet(), which gives a new sheet the state and a
 * copy of the report composer and remembers it in sheet_ until it is deleted.
 */
#include "UI/About/AboutView.h"

#include "Report/ReportMailDraft.h"
#include "UI/About/ProblemReportSheet.h"
#include "UI/Design/Divider.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PalomirCard.h"
#include "UI/Design/PlainLabel.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QVBoxLayout>

namespace palomir {

namespace {

constexpr int kPageSpacing = 22;
constexpr int kHeaderSpacing = 4;
constexpr int kCardSpacing = 8;
constexpr int kSupportSpacing = 10;
constexpr int kDividerPadding = 2;

// These paragraphs are read with QString::fromUtf8, since some hold characters outside ASCII such
// as the registered sign.
const char* const kLegalParagraph =
    "Palomir is provided as is, without warranty of any kind. Recordings, streams and settings made "
    "with it belong to you; you are responsible for holding the rights to what you record, stream and "
    "publish.";

const char* const kNDIParagraph =
    "NDI® is a registered trademark of Vizrt NDI AB. Palomir uses the NDI® runtime when it is installed "
    "on this computer; the runtime is not part of Palomir. Palomir is not a product of, and is not "
    "endorsed by, Vizrt NDI AB.";

const char* const kStreamingParagraph =
    "Recording and streaming are carried by FFmpeg (libavformat, libavcodec, libswscale, libswresample, "
    "libavutil), licensed under the GNU General Public License version 2 or later as Debian builds it, "
    "with x264 and x265. Camera and panel protocol names are trademarks of their respective owners.";

const char* const kReportExplanation =
    "Palomir will gather information about this computer, your inputs and any recent crash into one "
    "file, and open an email ready to send.";

// Gives the cards of this page the same padding, so that they differ only in the spacing between
// their rows.
PalomirCard* aboutCard(int spacing)
{
    auto* card = new PalomirCard(18, 14);
    card->contentLayout()->setSpacing(spacing);
    return card;
}

} // namespace

// The order of the addWidget() calls is the order on the page. refresh() must come after
// rightsCard(), which creates the notice_ label it writes to; the stretch before it keeps the
// cards at the top when the page is taller than they are.
AboutView::AboutView(AppState& state, ProblemReport report, QWidget* parent)
    : Page(parent), state_(state), report_(std::move(report))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPageSpacing);
    column->addWidget(header());
    column->addWidget(rightsCard());
    column->addWidget(acknowledgementsCard());
    column->addWidget(supportCard());
    column->addStretch();
    refresh();
}

// Null before the first sheet is opened and again once that sheet has been deleted, because the
// QPointer clears itself.
ProblemReportSheet* AboutView::reportSheet() const
{
    return sheet_;
}

// A page left alive over New Year shows the new year the next time it appears.
void AboutView::appear()
{
    refresh();
}

// With an application version of "2.3" this gives "Version 2.3"; with none set it gives "Version
// 1.0".
QString AboutView::versionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Version ") + (version.isEmpty() ? QString::fromLatin1(kFallbackVersion) : version);
}

QString AboutView::rightsNotice()
{
    return QStringLiteral("© %1 Palomir. All rights reserved.").arg(QDate::currentDate().year());
}

// The version is read once here, so it must be set on the application before the page is built;
// refresh() does not touch it.
QWidget* AboutView::header()
{
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kHeaderSpacing);
    column->addWidget(PlainLabel::make(QStringLiteral("About Palomir"), Font::heroTitle(), Palette::text()));
    auto* version = PlainLabel::make(versionText(), Font::caption(), Palette::faint());
    version->setObjectName(QStringLiteral("aboutVersion"));
    column->addWidget(version);
    return header;
}

QWidget* AboutView::rightsCard()
{
    auto* card = aboutCard(kCardSpacing);
    auto* content = card->contentLayout();
    content->addWidget(PlainLabel::make(QStringLiteral("Rights"), Font::cardTitle(), Palette::text()));
    // Left empty here, as refresh() supplies the text before the constructor returns.
    notice_ = PlainLabel::make(QString(), Font::body(), Palette::text());
    notice_->setObjectName(QStringLiteral("aboutRightsNotice"));
    content->addWidget(notice_);
    content->addWidget(PlainLabel::make(QString::fromUtf8(kLegalParagraph), Font::caption(), Palette::muted(), true));
    return card;
}

QWidget* AboutView::acknowledgementsCard()
{
    auto* card = aboutCard(kCardSpacing);
    auto* content = card->contentLayout();
    content->addWidget(PlainLabel::make(QStringLiteral("Acknowledgements"), Font::cardTitle(), Palette::text()));
    content->addWidget(PlainLabel::make(QString::fromUtf8(kNDIParagraph), Font::caption(), Palette::muted(), true));
    content->addWidget(
        PlainLabel::make(QString::fromUtf8(kStreamingParagraph), Font::caption(), Palette::muted(), true));
    return card;
}

QWidget* AboutView::supportCard()
{
    auto* card = aboutCard(kSupportSpacing);
    auto* content = card->contentLayout();
    content->addWidget(PlainLabel::make(QStringLiteral("Questions, Feature Requests or Bug Reports?"),
                                        Font::cardTitle(), Palette::text()));

    // Our own address and words: the one label of the page that is markup, for its link.
    const QString address = QString::fromLatin1(ReportMailDraft::kSupportAddress);
    // The address fills both places marked %1, the link target and the visible words, and the
    // accent colour's name fills %2, so the link follows the palette and not the default link
    // colour.
    auto* mail =
        new QLabel(QStringLiteral("<a href=\"mailto:%1\" style=\"color: %2; text-decoration: none\">Email %1</a>")
                       .arg(address, Palette::accent().name()));
    mail->setObjectName(QStringLiteral("aboutMailLink"));
    mail->setTextFormat(Qt::RichText);
    mail->setFont(Font::body());
    // Includes the keyboard, so the link can be focused and opened without a mouse.
    mail->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Through QDesktopServices, so the operator's mail program opens a new message.
    mail->setOpenExternalLinks(true);
    mail->setCursor(Qt::PointingHandCursor);
    // Aligned left, the label keeps its own width; stretched across the card, it would show the
    // hand cursor over empty space beside the link.
    content->addWidget(mail, 0, Qt::AlignLeft);

    content->addSpacing(kDividerPadding);
    content->addWidget(new Divider);
    content->addSpacing(kDividerPadding);
    content->addWidget(PlainLabel::make(QStringLiteral("Something went wrong?"), Font::body(), Palette::text()));
    content->addWidget(
        PlainLabel::make(QString::fromUtf8(kReportExplanation), Font::caption(), Palette::muted(), true));
    auto* report =
        new PalomirButton(QStringLiteral("Report a problem…"), PalomirGhostButtonStyle {true, Palette::text()});
    report->setObjectName(QStringLiteral("aboutReportButton"));
    // The sheet is created only on a click, so an unused page never builds one.
    connect(report, &QAbstractButton::clicked, this, &AboutView::openReportSheet);
    content->addWidget(report, 0, Qt::AlignLeft);
    return card;
}

void AboutView::refresh()
{
    notice_->setText(rightsNotice());
}

void AboutView::openReportSheet()
{
    // A fresh sheet each time: nothing of an earlier report carries over.
    auto* sheet = new ProblemReportSheet(state_, report_, this);
    // Accepting or rejecting the dialog deletes it too, which is what clears sheet_. Without this,
    // closed sheets would pile up as children of the page.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    // open() returns at once and makes the sheet window-modal, so the event loop of the page keeps
    // running while it is up.
    sheet->open();
}

} // namespace palomir
