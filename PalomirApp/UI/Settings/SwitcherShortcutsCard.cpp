/*
 * Ties two key fields to the switcher's state in a loop: a captured key goes out through onKey to
 * switcherKeys(), and the facet's change signal brings the stored keys back through refresh(). The
 * loop ends there, as ShortcutField::setKey() does not call onKey.
 */
#include "UI/Settings/SwitcherShortcutsCard.h"

#include "Core/AppState.h"
#include "Core/SwitcherKeys.h"
#include "UI/Settings/ShortcutField.h"

#include <QLabel>

namespace palomir {

SwitcherShortcutsCard::SwitcherShortcutsCard(AppState& state, QWidget* parent)
    : SettingsCard(parent)
    , state_(state)
    , cut_(new ShortcutField(QStringLiteral("Cut")))
    , auto_(new ShortcutField(QStringLiteral("Auto")))
{
    addRow(title(QStringLiteral("Switcher shortcuts")));
    addRow(explanation(QStringLiteral(
               "Always combined with Ctrl. Number keys 1–8 also cut the matching switcher source straight to "
               "programme; hold Shift to line one up in preview instead.")),
           kHelpTop);
    addRow(cut_, kFieldsTop);
    addRow(auto_);
    // By the time this runs the field already shows the new key.
    cut_->onKey = [this](const QString& key) { state_.switcherKeys().setCutKey(key.toStdString()); };
    auto_->onKey = [this](const QString& key) { state_.switcherKeys().setAutoKey(key.toStdString()); };
    connect(&state_.switcher(), &StateFacet::changed, this, &SwitcherShortcutsCard::refresh);
    refresh();
}

void SwitcherShortcutsCard::refresh()
{
    // An unchanged key returns early in setKey(), so other changes of the facet relabel nothing.
    cut_->setKey(QString::fromStdString(state_.switcher().switcherCutKey.get()));
    auto_->setKey(QString::fromStdString(state_.switcher().switcherAutoKey.get()));
}

} // namespace palomir
