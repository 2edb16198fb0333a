#pragma once

#include "Core/ChannelLabels.h"
#include "Engines/Capture/VideoSource.h"
#include "Router/VideohubState.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace palomir {

class AppState;
class ArmButton;
class ChannelRow;
class Divider;
class TabularLabel;

// One active capture channel on the Routing page: its number, its source row, and the router
// output feeding it with the input on that output and the arm button; or why it has none.
class ChannelWiringRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 10;
    static constexpr int kVerticalPadding = 9;
    static constexpr int kSpacing = 12;
    static constexpr int kNumberWidth = 22;
    static constexpr int kSourceWidth = 300;
    static constexpr int kDividerHeight = 20;

    // What the row reads; `armed` is the page's armed output.
    struct Inputs {
        const std::map<int, VideoSource>& sources;
        const std::vector<int>& destinations;
        const VideohubState& router;
        std::optional<int> armed;
        const std::vector<ChannelLabels::AvailableSource>& offered;
    };
    // Arm (an output) or disarm (none).
    using Arm = std::function<void(std::optional<int>)>;

    ChannelWiringRow(AppState& state, int channel, Arm arm, QWidget* parent = nullptr);

    int channel() const { return channel_; }
    void refresh(const Inputs& inputs);

    ChannelRow* sourceRow() const { return source_; }
    // Shown only while the channel has an output.
    ArmButton* armButton() const { return arm_; }
    // "No router in this channel's path…", shown for a channel with a source but no output.
    QLabel* noRouterNote() const { return noRouter_; }

    // The router output feeding `channel`: its entry in `destinations` (indexed by capture
    // channel) when its source is a capture-card input.
    static std::optional<int> output(const std::map<int, VideoSource>& sources, const std::vector<int>& destinations,
                                     int channel);
    // The input the router has on `output`.
    static std::optional<int> patchedInput(const VideohubState& router, std::optional<int> output);
    static bool isArmed(std::optional<int> output, std::optional<int> armed);

private:
    int channel_;
    Arm armAction_;
    std::optional<int> output_;
    bool armed_ = false;
    TabularLabel* number_;
    ChannelRow* source_;
    Divider* divider_;
    ArmButton* arm_;
    QLabel* noRouter_;
};

} // namespace palomir
