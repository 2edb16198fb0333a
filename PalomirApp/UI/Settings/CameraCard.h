#pragma once

#include "UI/Settings/SettingsCard.h"

#include <functional>

class QScrollArea;

namespace palomir {

class AppState;
class CameraGrid;
class EmptyStateView;
class PalomirButton;

// The Settings page's "Cameras" card: a tile per camera in a scrolling grid (or an empty state),
// "+ Add camera" and "Discover". Every change goes through the state's camera operations; a tile's
// removal removes the record the tile was last given, never its edited draft.
class CameraCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kTitleGap = 16;
    static constexpr int kActionsGap = 16;
    static constexpr int kActionSpacing = 10;

    // `state` must outlive the card; `discover` runs after discovery was started, to open the sheet.
    CameraCard(AppState& state, std::function<void()> discover, QWidget* parent = nullptr);

    CameraGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }
    EmptyStateView* emptyState() const { return empty_; }
    PalomirButton* addButton() const { return add_; }
    PalomirButton* discoverButton() const { return discover_; }

private:
    void refresh();
    void startDiscovery();

    AppState& state_;
    std::function<void()> openDiscovery_;
    QScrollArea* scroll_;
    CameraGrid* grid_;
    EmptyStateView* empty_;
    PalomirButton* add_;
    PalomirButton* discover_;
    int channelCount_ = 0;
};

} // namespace palomir
