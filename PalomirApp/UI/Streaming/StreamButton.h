#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <vector>

class QLabel;

namespace palomir {

class AppState;
class PalomirButton;
class Spinner;
class StatusPill;
class StreamEngine;
class TabularLabel;

// The go-live button of the Streaming page's header, with the stream's state beside it: "Not
// streaming" and "Go live" (disabled, with the reason as tooltip and as a caption under the row,
// until a destination that is on has a key), a spinner while connecting or stopping, the encoder's rate and frame
// count with "Stop stream" while live (the pill says "Live", or the stream's warning in the warn
// colour), and "Go live" again after a failure, which the page's failure line tells once.
// Follows the stream engine and the facets the readiness rules read. Main thread only.
class StreamButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kSpinnerSize = 14;
    static constexpr int kReasonSpacing = 2;
    static constexpr const char* kRateTip = "Frames a second reaching the encoder. A rate below the source's is the "
                                            "first sign the computer is not keeping up.";

    // `state` must outlive the button.
    explicit StreamButton(AppState& state, QWidget* parent = nullptr);

    // "%.1f fps encoded"; warn exactly when more than the margin below the expected rate.
    static QString rateText(double sentRate);
    static bool rateFallsShort(double sentRate, double expectedRate);
    // Plain digits, no grouping, then " frames".
    static QString framesText(std::uint64_t framesSent);

    bool canGoLive() const;
    QString goLiveBlockedReason() const;
    double expectedRate() const;

    StatusPill& pill() const { return *pill_; }
    Spinner& spinner() const { return *spinner_; }
    PalomirButton& goLiveButton() const { return *goLive_; }
    PalomirButton& stopButton() const { return *stop_; }
    QLabel& reason() const { return *reason_; }
    QWidget& rateColumn() const { return *rateColumn_; }
    TabularLabel& rate() const { return *rate_; }
    TabularLabel& frames() const { return *frames_; }

private:
    void refresh();
    void refreshIdle();
    void refreshLive();
    // "Go live", enabled only when some destination can take the stream, after `before`, with the
    // reason beside it when it cannot.
    void refreshGoLive(std::initializer_list<QWidget*> before);
    void showOnly(const std::vector<QWidget*>& shown);

    AppState& state_;
    StreamEngine& engine_;
    Spinner* spinner_;
    QWidget* rateColumn_;
    TabularLabel* rate_;
    TabularLabel* frames_;
    StatusPill* pill_;
    PalomirButton* goLive_;
    PalomirButton* stop_;
    QLabel* reason_;
};

} // namespace palomir
