#pragma once

#include "Core/ChannelLabels.h"
#include "Engines/Capture/VideoSource.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace palomir {

class AppState;

// One capture channel of the inputs panel: "Input n" and a picker of "Not used" and every source
// that can be captured. A pick gives the source to this channel alone and writes the whole
// assignment through the state. A stored source no longer offered shows no selection and is never
// written back. The row never disables itself (the routing page uses it during takes).
class ChannelRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLabelWidth = 82;
    static constexpr int kSpacing = 8;

    ChannelRow(AppState& state, int channel, QWidget* parent = nullptr);

    int channel() const { return channel_; }
    QComboBox* picker() const { return picker_; }

    // Takes the offered sources and re-reads the channel's assignment; writes nothing.
    void refresh(const std::vector<ChannelLabels::AvailableSource>& offered);

    // `sources` with `picked` given to `channel` (none: the channel's key removed); any other
    // channel holding the same source loses it.
    static std::map<int, VideoSource> assigned(std::map<int, VideoSource> sources, int channel,
                                               const std::optional<VideoSource>& picked);

private:
    void pick(int index);

    AppState& state_;
    int channel_;
    QLabel* label_;
    QComboBox* picker_;
    std::vector<ChannelLabels::AvailableSource> offered_;
};

} // namespace palomir
