#pragma once

#include "UI/Shared/CustomPresetRow.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace palomir {

// "SAVED PRESETS" and one row per saved preset in the list's order, hidden while the list is
// empty. Rows are kept by id, so a row's open confirmation survives a change to the others.
class SavedPresetList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;

    explicit SavedPresetList(CustomPresetRow::Actions actions, QWidget* parent = nullptr);

    void setPresets(const std::vector<CustomRecordingPreset>& presets);
    const std::vector<CustomPresetRow*>& rows() const { return rows_; }

private:
    CustomPresetRow::Actions actions_;
    QVBoxLayout* layout_;
    std::vector<CustomPresetRow*> rows_;
};

} // namespace palomir
