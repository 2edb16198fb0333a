/*
 * Runs the form that adds a streaming destination or edits one. The first showing calls load(),
 * which fills the fields from a preset or from the destination; each text change then goes through
 * refresh(), which checks the input and sets the buttons. save() branches into saveNew() or
 * saveEdited(), and a typed key is sent off with the callback from whenSaved(). The answer arrives
 * in saved(), which closes the sheet or shows the refusal. saving_ stays set from request to
 * answer and bars a second save.
 */
#include "UI/Streaming/DestinationSheet.h"

#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Live/RTMPAddress.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PlainLabel.h"
#include "UI/Design/SheetFrame.h"
#include "UI/Design/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

// load() takes begin() and end() from separate calls, so this has to return the same list each
// time.
const auto& servicePresets()
{
    return StreamDestination::Preset::all();
}

QString sheetText(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

// isEditing() is already used in the initialiser list, so existing_ has to stay declared before
// title_ and confirm_.
DestinationSheet::DestinationSheet(AppState& state, std::optional<StreamDestination> existing, QWidget* parent)
    : QDialog(parent)
    , state_(state)
    , existing_(std::move(existing))
    , title_(PlainLabel::make(isEditing() ? QStringLiteral("Edit destination") : QStringLiteral("Add a destination"),
                              Font::cardTitle(), Palette::text(), false, this))
    , service_(new QComboBox(this))
    , name_(new QLineEdit(this))
    , url_(new QLineEdit(this))
    , key_(new QLineEdit(this))
    , note_(PlainLabel::make(QString(), Font::caption(), Palette::warn(), true, this))
    , cancel_(new PalomirButton(QStringLiteral("Cancel"), PalomirGhostButtonStyle {true, Palette::text()}, this))
    , confirm_(new PalomirButton(isEditing() ? QStringLiteral("Save") : QStringLiteral("Add"),
                                 PalomirPrimaryButtonStyle {true, std::nullopt}, this))
{
    setWindowTitle(title_->text());
    SheetFrame::apply(*this);

    // Row numbers equal positions in the preset list, which choosePreset() and preset() rely on.
    for (const auto& preset : servicePresets())
        service_->addItem(sheetText(preset.name));
    service_->setAccessibleName(QStringLiteral("Service"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    url_->setPlaceholderText(QStringLiteral("Server URL"));
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(QString::fromLatin1(hasStoredKey() ? kKeepKeyPlaceholder : kKeyPlaceholder));
    // The accessible names are copied from the placeholders, so this loop has to come after those
    // are set.
    for (QLineEdit* field : {name_, url_, key_}) {
        palomirField(field);
        field->setAccessibleName(field->placeholderText());
    }
    note_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    // Sized to its content as the note comes, at the sheet's width.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // In a vertical layout a strut sets the least width: 440 less two margins of 22 is 396, and
    // the margins bring the sheet back to 440.
    column->addStrut(kWidth - 2 * kPadding);
    column->addWidget(title_);
    auto* service = new QHBoxLayout;
    service->addWidget(PlainLabel::make(QStringLiteral("Service"), Font::body(), Palette::text(), false, this));
    service->addWidget(service_, 1);
    column->addLayout(service);
    column->addWidget(name_);
    column->addWidget(fieldWithHint(url_, kURLHint));
    column->addWidget(fieldWithHint(key_, kKeyHint));
    column->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    setTabOrder(service_, name_);
    setTabOrder(name_, url_);
    setTabOrder(url_, key_);
    setTabOrder(key_, cancel_);
    setTabOrder(cancel_, confirm_);

    // Setting the index in code does not emit activated, so load() calls choosePreset() itself.
    // textChanged does follow setText(), so fields filled in by a preset are checked like typed
    // ones.
    connect(service_, &QComboBox::activated, this, &DestinationSheet::choosePreset);
    for (QLineEdit* field : {name_, url_, key_})
        connect(field, &QLineEdit::textChanged, this, &DestinationSheet::refresh);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QAbstractButton::clicked, this, &DestinationSheet::save);
    refresh();
}

bool DestinationSheet::hasStoredKey() const
{
    return existing_ && state_.streaming().destinationsWithKeys.get().contains(existing_->id);
}

// The name may be anything but empty; the address is judged by its scheme and refused with a
// user part, whose password would otherwise be kept in the list and shown in it.
bool DestinationSheet::isValid() const
{
    const QString url = url_->text().toLower();
    const bool schemeFits = url.startsWith(QLatin1String("rtmp://")) || url.startsWith(QLatin1String("rtmps://"));
    return !name_->text().isEmpty() && schemeFits && !RTMPAddress::hasUserPart(url.toStdString())
        && (isEditing() || !key_->text().isEmpty());
}

void DestinationSheet::load()
{
    // A sheet can be shown more than once, for example after being hidden; a second filling would
    // overwrite what was typed.
    if (loaded_)
        return;
    loaded_ = true;
    if (!existing_) {
        service_->setCurrentIndex(0);
        choosePreset(0);
        return;
    }
    name_->setText(sheetText(existing_->name));
    url_->setText(sheetText(existing_->url));
    // The service is worked out from the address, which must match a preset's exactly. Without a
    // match the last preset is taken, index 3 of four. That one needs an empty address, or
    // choosePreset() below would replace the destination's own.
    const auto found =
        std::find_if(servicePresets().begin(), servicePresets().end(),
                     [this](const StreamDestination::Preset& preset) { return preset.url == existing_->url; });
    const int index =
        found == servicePresets().end() ? int(servicePresets().size()) - 1 : int(found - servicePresets().begin());
    service_->setCurrentIndex(index);
    choosePreset(index);
}

const StreamDestination::Preset& DestinationSheet::preset() const
{
    // A combo box without a selection reports -1, which becomes the first preset here.
    return servicePresets().at(std::clamp(service_->currentIndex(), 0, int(servicePresets().size()) - 1));
}

// A preset with an address fills it in (and, for a new destination, its name); "Custom" keeps
// what was typed.
void DestinationSheet::choosePreset(int index)
{
    if (index < 0 || index >= int(servicePresets().size()))
        return;
    const auto& chosen = servicePresets()[std::size_t(index)];
    if (chosen.url.empty())
        return;
    url_->setText(sheetText(chosen.url));
    if (!isEditing())
        name_->setText(sheetText(chosen.name));
}

void DestinationSheet::save()
{
    // The Return key comes here without passing the button, so the button's disabled state does
    // not cover it and both conditions are tested again.
    if (!isValid() || saving_)
        return;
    if (isEditing())
        saveEdited();
    else
        saveNew();
}

// All or nothing: the key is stored before the destination joins the list.
void DestinationSheet::saveNew()
{
    // Comes before the request: if the answer came during the call, a later startSaving() would
    // leave the buttons off for good.
    startSaving();
    state_.streamingControl().addDestination(name_->text().toStdString(), url_->text().toStdString(),
                                             key_->text().toStdString(), whenSaved());
}

// The name and address are saved before the key: a refused key keeps them.
void DestinationSheet::saveEdited()
{
    auto destinations = state_.streaming().destinations.get();
    const auto entry = std::find_if(destinations.begin(), destinations.end(),
                                    [this](const StreamDestination& listed) { return listed.id == existing_->id; });
    // The destination was removed in the meantime: the sheet closes, nothing is written and a
    // typed key is dropped.
    if (entry == destinations.end()) {
        accept();
        return;
    }
    entry->name = name_->text().toStdString();
    // The list is not moved from, because `entry` still points into it for the address.
    state_.streamingControl().setDestinations(destinations);
    entry->url = url_->text().toStdString();
    state_.streamingControl().setDestinations(destinations);
    // A blank field leaves the key as it is, so there is no answer to wait for.
    if (key_->text().isEmpty()) {
        accept();
        return;
    }
    startSaving();
    state_.streamingControl().replaceKey(existing_->id, key_->text().toStdString(), whenSaved());
}

// The keyring may wait on the desktop's keyring daemon: the sheet waits for its answer with its
// buttons off, never the main thread.
void DestinationSheet::startSaving()
{
    saving_ = true;
    refresh();
}

// The state, not the sheet, carries what the vault took: a sheet closed meanwhile is told nothing.
StreamingControl::KeyAnswer DestinationSheet::whenSaved()
{
    // The callback holds a guarded pointer and not `this`, since the sheet may be deleted before
    // the answer comes. An empty refusal means the key was taken.
    return [sheet = QPointer<DestinationSheet>(this)](const std::optional<std::string>& refusal) {
        if (sheet)
            sheet->saved(refusal);
    };
}

void DestinationSheet::saved(const std::optional<std::string>& refusal)
{
    // Reset whatever the answer, so after a refusal the buttons work again and the key, still in
    // its field, can be sent once more.
    saving_ = false;
    refresh();
    // A closed sheet can exist a while longer; without this test it would be accepted after it had
    // already finished.
    if (!isVisible())
        return;
    if (refusal) {
        showNote(QString::fromStdString(*refusal));
        return;
    }
    accept();
}

void DestinationSheet::showNote(const QString& text)
{
    note_->setText(text);
    note_->show();
}

void DestinationSheet::refresh()
{
    const QString signIn = QString::fromUtf8(RTMPAddress::kSignIn.data(), qsizetype(RTMPAddress::kSignIn.size()));
    // The note is shared with the vault's refusals. Correcting the address hides it only if it
    // holds the sign-in sentence, so a refusal stays readable while the user types.
    if (RTMPAddress::hasUserPart(url_->text().toStdString()))
        showNote(signIn);
    else if (note_->text() == signIn)
        note_->hide();
    confirm_->setEnabled(isValid() && !saving_);
    cancel_->setEnabled(!saving_);
}

void DestinationSheet::done(int result)
{
    // accept(), reject() and the window's close button all lead here. The field is emptied before
    // the base call, so whoever handles finished() no longer finds the key in it.
    key_->clear();
    QDialog::done(result);
}

void DestinationSheet::showEvent(QShowEvent* event)
{
    load();
    QDialog::showEvent(event);
}

void DestinationSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key press is used up even when save() does nothing, so QDialog does not press a
        // default button for it. Escape goes on to the base class, which rejects the sheet.
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* DestinationSheet::fieldWithHint(QLineEdit* field, const char* hint)
{
    // Adding the field to this box's layout makes the box its parent in place of the sheet, which
    // owns the box.
    auto* box = new QWidget(this);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kHintSpacing);
    stack->addWidget(field);
    stack->addWidget(PlainLabel::make(QString::fromUtf8(hint), Font::caption(), Palette::faint(), true, box));
    return box;
}

} // namespace palomir
