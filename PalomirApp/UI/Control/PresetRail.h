#pragma once

#include "UI/Design/PalomirCard.h"

#include "Support/UUID.h"

#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace palomir {

class AppState;
class PalomirButton;
class PresetButton;

// The selected camera's presets as a paged grid of tiles: a click recalls, or with store mode on
// stores the camera's position once and turns store mode off. Built for one camera: the page
// makes a new rail for each selection, so store mode and the page start afresh. On a short rail
// the tiles give up picture height so that a whole page and its page buttons stay in view; a rail
// too short even for the shortest tiles scrolls. Main thread only.
class PresetRail : public PalomirCard {
    Q_OBJECT
public:
    static constexpr int kPresetCount = 18;
    static constexpr int kPageSize = 8;
    static constexpr int kGridSpacing = 9;

    // `state` must outlive the rail.
    PresetRail(AppState& state, std::optional<UUID> camera, QWidget* parent = nullptr);

    static int pageCount(int presetCount, int pageSize);
    // The preset numbers on a 0-based page, ascending.
    static std::vector<int> presetsOnPage(int page, int presetCount, int pageSize);

    // Re-reads the note, names and thumbnails.
    void refresh();

    const std::optional<UUID>& camera() const { return camera_; }
    bool storeMode() const { return storeMode_; }
    int page() const { return page_; }
    const std::vector<PresetButton*>& tiles() const { return tiles_; }
    PalomirButton& storeButton() const { return *storeButton_; }
    PalomirButton& previousButton() const { return *previousButton_; }
    PalomirButton& nextButton() const { return *nextButton_; }
    QLabel& pageLabel() const { return *pageLabel_; }
    QLabel& warningLabel() const { return *warning_; }
    QLabel& hintLabel() const { return *hint_; }
    QLabel& noteLabel() const { return *note_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitTiles();
    void showPage(int page);
    void setStoreMode(bool on);
    void press(int preset);
    bool hasAnyStoredPreset() const;
    PalomirButton* pageButton(bool previous);

    AppState& state_;
    std::optional<UUID> camera_;
    bool storeMode_ = false;
    int page_ = 0;
    QScrollArea* scrollArea_;
    QVBoxLayout* column_;
    QLabel* pageLabel_;
    PalomirButton* storeButton_;
    QLabel* warning_;
    QLabel* hint_;
    QLabel* note_;
    PalomirButton* previousButton_;
    QGridLayout* grid_;
    PalomirButton* nextButton_;
    std::vector<PresetButton*> tiles_;
};

} // namespace palomir
