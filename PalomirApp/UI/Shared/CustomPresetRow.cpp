/*
 * Builds the row for one saved preset and passes its clicks to the owner's callbacks. Recall hands
 * over the whole preset, removal only its id. The trash button removes at once or goes through
 * confirmRemoval(), as the actions ask, and both ways end in remove(). The row itself changes no
 * preset list.
 */
#include "UI/Shared/CustomPresetRow.h"

#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/SymbolView.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace palomir {

namespace {

// "&" marks a mnemonic on a button: the operator's own "&" is doubled to show as typed.
QString presetRowButtonText(const std::string& name)
{
    return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The button text reads the member preset_, which is declared before recall_ and so is already
// filled; the parameter has been moved from by then.
CustomPresetRow::CustomPresetRow(CustomRecordingPreset preset, Actions actions, QWidget* parent)
    : QWidget(parent)
    , preset_(std::move(preset))
    , actions_(std::move(actions))
    , recall_(new PalomirButton(presetRowButtonText(preset_.name), PalomirGhostButtonStyle {true, Palette::text()}, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    recall_->setToolTip(QStringLiteral("Recall this saved codec and bitrate."));
    // The accessible name takes the plain name, without the doubled "&" of the button text.
    recall_->setAccessibleName(QString::fromStdString(preset_.name));
    row->addWidget(recall_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto* trash = new QPushButton(this);
    trash->setFlat(true);
    trash->setFixedSize(kTrashSide, kTrashSide);
    trash->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    trash->setToolTip(QStringLiteral("Delete this saved preset"));
    trash->setAccessibleName(QStringLiteral("Delete this saved preset"));
    auto* symbolBox = new QHBoxLayout(trash);
    symbolBox->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new SymbolView(Symbol::Trash, kTrashSymbol, Palette::faint(), trash);
    // The symbol covers part of the button; letting mouse events through makes a click on it press
    // the button.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbolBox->addWidget(symbol, 0, Qt::AlignCenter);
    // trash_ has no value before this line; the local is needed because setFlat() belongs to
    // QPushButton, not QAbstractButton.
    trash_ = trash;
    row->addWidget(trash_, 0, Qt::AlignVCenter);

    connect(recall_, &QAbstractButton::clicked, this, [this] { actions_.recall(preset_); });
    connect(trash_, &QAbstractButton::clicked, this, [this] {
        if (actions_.confirmRemoval)
            confirmRemoval();
        else
            remove();
    });
}

QString CustomPresetRow::confirmationTitle(const std::string& name)
{
    const QString shown = name.empty() ? QStringLiteral("this preset") : QString::fromStdString(name);
    return QStringLiteral("Delete %1?").arg(shown);
}

void CustomPresetRow::confirmRemoval()
{
    // A second click while the question is open does nothing. The QPointer turns null when the
    // confirmation is destroyed, so a later click can ask again.
    if (confirmation_)
        return;
    confirmation_ = DestructiveConfirmation::ask(this, confirmationTitle(preset_.name), QString(),
                                                 QStringLiteral("Delete Preset"), [this] { remove(); });
}

// Several presets may share a name; the id tells this one apart.
void CustomPresetRow::remove()
{
    actions_.remove(preset_.id);
}

} // namespace palomir
