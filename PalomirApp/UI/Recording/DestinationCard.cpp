/*
 * Shows the capture destination and the space left there, both read from AppState by refresh(),
 * and keeps only the folder's full name for itself. chooseDestination() stores a new folder
 * through RecordingFormats without redrawing, so the card follows at the next refresh(). A resize
 * of the folder label needs no refresh: the event filter shortens the kept name again to the new
 * width.
 */
#include "UI/Recording/DestinationCard.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "UI/Design/FileChooser.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SectionTitle.h"
#include "UI/Design/SymbolView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace palomir {

DestinationCard::DestinationCard(AppState& state, QWidget* parent)
    : PalomirCard(kPadding, kRadius, std::nullopt, parent)
    , state_(state)
    , folderRow_(new QWidget(this))
    , folder_(PlainLabel::make(QString(), Font::body(), Palette::text(), false, folderRow_))
    , choose_(new PalomirButton(QStringLiteral("Choose…"), PalomirGhostButtonStyle {true, Palette::text()}, folderRow_))
    , space_(new QWidget(this))
    , drive_(new SymbolView(Symbol::Internaldrive, kDriveSymbol, Palette::muted(), space_))
    , spaceText_(PlainLabel::make(QString(), Font::caption(), Palette::muted(), false, space_))
{
    QVBoxLayout* content = contentLayout();
    content->setSpacing(kSpacing);
    content->addWidget(new SectionTitle(QStringLiteral("Destination"), this));

    auto* row = new QHBoxLayout(folderRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // The name is elided to the width it is given, so it never pushes "Choose…" out.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The width to elide to is known only once the layout has run, and it changes with the card,
    // so the label's own resizes are watched.
    folder_->installEventFilter(this);
    row->addWidget(folder_, 1);
    row->addWidget(choose_);
    content->addWidget(folderRow_);

    auto* line = new QHBoxLayout(space_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kSpaceSpacing);
    line->addWidget(drive_, 0, Qt::AlignVCenter);
    line->addWidget(spaceText_, 1);
    content->addWidget(space_);

    connect(choose_, &QAbstractButton::clicked, this, &DestinationCard::chooseDestination);
    refresh();
}

void DestinationCard::refresh()
{
    choose_->setEnabled(!state_.isoRecording().isRecording());
    const std::filesystem::path& destination = state_.capture().destination.get();
    const QString path = QString::fromStdString(destination.string());
    const QString tip = path.toHtmlEscaped();
    if (folderRow_->toolTip() != tip)
        folderRow_->setToolTip(tip);
    // A path ending in a separator names its folder in the component before it.
    const std::filesystem::path trimmed = destination.has_filename() ? destination : destination.parent_path();
    // For /media/takes/ the file name is empty, parent_path() gives /media/takes and the name is
    // "takes"; /media/takes gives the same directly.
    const QString name = QString::fromStdString(trimmed.filename().string());
    // The comparison is with the full name, as the label may hold a shortened one that differs
    // from it at every refresh.
    if (name != folderName_) {
        folderName_ = name;
        showFolderName();
    }

    RecordingFormats& formats = state_.recordingFormats();
    const auto description = formats.destinationRemainingDescription();
    // Without a description the hidden line keeps its old text and colour; the call that shows it
    // again also brings both up to date.
    space_->setVisible(bool(description));
    if (!description)
        return;
    const QString text = QString::fromStdString(*description);
    if (spaceText_->text() != text)
        spaceText_->setText(text);
    const auto free = formats.destinationFreeBytes();
    // 19,999,999,999 bytes free still warns and 20,000,000,000 does not. A count that cannot be
    // read keeps the muted colour.
    const QColor tone = free && *free <= kLowSpaceBytes ? Palette::warn() : Palette::muted();
    PlainLabel::setColor(*spaceText_, tone);
    drive_->setColor(tone);
}

void DestinationCard::chooseDestination()
{
    FileChooser::Request request;
    request.mode = FileChooser::Mode::directory;
    request.confirm = QStringLiteral("Choose");
    request.folder = QString::fromStdString(state_.capture().destination.get().string());
    // The answer may come after the AppState is gone, so the callback holds a guarded pointer that
    // turns null by then, and captures neither the card nor state_.
    const QPointer<AppState> state(&state_);
    FileChooser::current().choose(this, request, [state](std::optional<QString> folder) {
        if (state && folder)
            state->recordingFormats().setDestination(std::filesystem::path(folder->toStdString()));
    });
}

// Shortens folderName_ and not the label's current text, so a wider label gets back the letters a
// narrower one had cut. Eliding in the middle keeps the start and the end of the name readable.
void DestinationCard::showFolderName()
{
    const QString shown = QFontMetrics(folder_->font()).elidedText(folderName_, Qt::ElideMiddle, folder_->width());
    if (folder_->text() != shown)
        folder_->setText(shown);
}

bool DestinationCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == folder_ && event->type() == QEvent::Resize)
        showFolderName();
    return PalomirCard::eventFilter(watched, event);
}

} // namespace palomir
