#pragma once

#include "UI/Settings/SettingsCard.h"

namespace palomir {

class AppState;
class SegmentedControl;

// The Settings page's "Input Channels" card: how many capture channels there are, 1 to 8, chosen
// on a segmented picker that writes the count at once. The count cannot change while anything
// records, and the picker says so in its tooltip.
class ChannelCountCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kPickerTop = 10;
    static constexpr int kMaxChannels = 8;

    // `state` must outlive the card.
    explicit ChannelCountCard(AppState& state, QWidget* parent = nullptr);

    SegmentedControl* picker() const { return picker_; }

private:
    void refresh();
    void choose(int index);

    AppState& state_;
    SegmentedControl* picker_;
};

} // namespace palomir
