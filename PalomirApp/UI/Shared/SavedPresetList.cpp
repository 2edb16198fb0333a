/*
 * Shows the saved presets as a column of rows under a heading. `setPresets()` matches the new list
 * against the present rows by preset id: a matched row is moved over as it is, an unmatched preset
 * gets a new row, and a row left over is taken out. The layout is then put in the order of the
 * list.
 */
#include "UI/Shared/SavedPresetList.h"

#include "UI/Design/SectionTitle.h"

#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

SavedPresetList::SavedPresetList(CustomPresetRow::Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSpacing);
    layout_->addWidget(new SectionTitle(QStringLiteral("SAVED PRESETS"), this));
    setVisible(false);
}

// A row is made or destroyed only when its id comes or goes.
void SavedPresetList::setPresets(const std::vector<CustomRecordingPreset>& presets)
{
    setVisible(!presets.empty());
    // Both ranges are bounded, so a different length also counts as a change, as does the same set
    // of ids in another order.
    const bool same = std::equal(presets.begin(), presets.end(), rows_.begin(), rows_.end(),
                                 [](const CustomRecordingPreset& preset, const CustomPresetRow* row) {
                                     return preset.id == row->preset().id;
                                 });
    if (same)
        return;
    std::vector<CustomPresetRow*> rows;
    for (const CustomRecordingPreset& preset : presets) {
        // A matched slot is nulled below, so the search must skip nulls; whatever is still
        // non-null afterwards has lost its preset.
        const auto found = std::find_if(rows_.begin(), rows_.end(),
                                        [&preset](const CustomPresetRow* row) { return row && row->preset().id == preset.id; });
        if (found != rows_.end()) {
            rows.push_back(*found);
            *found = nullptr;
        } else {
            rows.push_back(new CustomPresetRow(preset, actions_, this));
        }
    }
    // A row may be deleted from inside its own button's or confirmation's answer: it goes once
    // that returns.
    for (CustomPresetRow* gone : rows_)
        if (gone) {
            // Out of the layout and hidden at once, so the row takes no space while it waits for
            // its deletion.
            layout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    rows_ = std::move(rows);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Going from A, B, C to C, A drops B, then puts C at index 1 and A at index 2.
        layout_->removeWidget(rows_[i]);
        // After the heading.
        layout_->insertWidget(int(i) + 1, rows_[i]);
        rows_[i]->show();
    }
}

} // namespace palomir
