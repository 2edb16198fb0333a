#pragma once

#include "UI/Design/PalomirCard.h"

#include <QTimer>

#include <chrono>
#include <cstdint>

class QLabel;
class QLineEdit;

namespace palomir {

class AppState;
class NDIOutputEngine;
class PalomirButton;
class StatusPill;
class TabularLabel;

// "NDI output": offers the programme as an NDI source. While sending, a pill with the receivers
// connected, "Stop sending" and the rate and frames sent; idle, the source name (not editable while
// sending, so a running source is never renamed behind the operator's back) and "Start sending".
// Without the NDI runtime only the text saying where to get it; the runtime is looked for at each
// refresh and every few seconds while absent, so installing it shows the controls without a
// restart. Then the engine's error. Follows the NDI output engine. Main thread only.
class NDIOutputCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 10;
    static constexpr std::chrono::seconds kRuntimeRecheckInterval {5};
    static constexpr const char* kRuntimeAddress = "https://ndi.video/tools/";
    static constexpr const char* kSentence =
        "Programme output. Any NDI-supported receiver can open this stream by name.";
    static constexpr const char* kNameTip = "How this appears in every NDI finder on the network.";
    static constexpr const char* kNameLockedTip = "Stop sending to rename the NDI source.";

    // `state` must outlive the card.
    explicit NDIOutputCard(AppState& state, QWidget* parent = nullptr);

    static QString notInstalledText();
    // "%.1f fps out".
    static QString rateText(double rate);
    // "12345 frames", never grouped.
    static QString framesText(std::uint64_t frames);

    StatusPill& receiversPill() const { return *pill_; }
    QLineEdit& nameField() const { return *name_; }
    PalomirButton& startButton() const { return *start_; }
    PalomirButton& stopButton() const { return *stop_; }
    TabularLabel& rateLabel() const { return *rate_; }
    QLabel& framesLabel() const { return *frames_; }
    // The name field and the controls row, shown with the runtime.
    QWidget& controls() const { return *controls_; }
    QLabel& notInstalled() const { return *notInstalled_; }
    QLabel& errorText() const { return *error_; }
    bool isWatchingForRuntime() const { return runtimeCheck_.isActive(); }

private:
    QWidget* makeControls();
    void refresh();
    void refreshSending(bool running);
    // Switching the output off; the frame loop runs on while anything else is on air.
    void stop();

    AppState& state_;
    NDIOutputEngine& engine_;
    StatusPill* pill_;
    // Made by makeControls() while controls_ is initialised, so declared before it.
    QLineEdit* name_ = nullptr;
    PalomirButton* start_ = nullptr;
    PalomirButton* stop_ = nullptr;
    QWidget* counters_ = nullptr;
    TabularLabel* rate_ = nullptr;
    QLabel* frames_ = nullptr;
    QWidget* controls_;
    QLabel* notInstalled_;
    QLabel* error_;
    QTimer runtimeCheck_;
};

} // namespace palomir
