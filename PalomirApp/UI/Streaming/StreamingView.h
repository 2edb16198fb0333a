#pragma once

#include "UI/Shared/Page.h"

#include <QPointer>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace palomir {

class AppState;
class EmptyStateView;
class IncidentLine;
class IncidentList;
class PalomirButton;
class SwitcherView;

// The page of the "Switcher" tab: the header (the title, under it why the programme recording
// stopped or would not start, the buttons that open the Control and Multiview windows, the places
// of the programme record and go-live buttons), the stream's
// failure line while it has failed, the live incidents while an ISO take or the programme
// recording runs, then either "No sources yet" (no channel has a source) or the switcher and the
// column of programme output cards. A thin host: no timer, no key filter and no engine of its own;
// the switcher it builds runs the frame loop and scopes the shell's hotkeys. Main thread only.
class StreamingView : public Page {
    Q_OBJECT
public:
    static constexpr int kSpacing = 24;
    static constexpr int kTitleSpacing = 3;
    static constexpr int kHeaderButtonSpacing = 8;
    static constexpr int kRuleMargin = 10;
    static constexpr int kRuleHeight = 30;
    static constexpr int kOutputSpacing = 10;
    static constexpr int kCardSpacing = 20;
    static constexpr int kMinCardWidth = 540;
    static constexpr int kMaxCardColumns = 3;
    static constexpr int kProgrammeLineWidth = 320;

    // `state` must outlive the page.
    explicit StreamingView(AppState& state, QWidget* parent = nullptr);

    // Refreshes the destinations' stored keys, then shows the switcher.
    void appear() override;
    void leave() override;
    void setViewportHeight(int height) override;

    PalomirButton& openControl() const { return *openControl_; }
    PalomirButton& openMultiview() const { return *openMultiview_; }
    // Where the programme record button and the go-live button go.
    QWidget& recordPlace() const { return *recordPlace_; }
    QWidget& goLivePlace() const { return *goLivePlace_; }
    QLabel& failureLine() const { return *failure_; }
    // Under the title: "Programme recording stopped: the disk is full", or why a start was refused.
    QLabel& programmeLine() const { return *programme_; }
    std::vector<IncidentLine*> incidentLines() const;
    // Null while channels exist.
    EmptyStateView* emptyState() const { return empty_; }
    // Null while no channel has a source.
    SwitcherView* switcher() const { return switcher_; }
    // Where the programme output cards flow into columns, under the switcher; null with the empty
    // state.
    QWidget* cardColumn() const { return cardColumn_; }

private:
    QWidget* makeHeader();
    void refresh();
    void refreshFailure();
    void refreshProgrammeLine();
    void refreshIncidents();
    void refreshBody();
    void placeNotices();
    void openWindow(const char* identifier);

    AppState& state_;
    PalomirButton* openControl_;
    PalomirButton* openMultiview_;
    QWidget* recordPlace_;
    QWidget* goLivePlace_;
    QLabel* programme_ = nullptr;
    QLabel* failure_;
    IncidentList* incidents_;
    QVBoxLayout* body_;
    EmptyStateView* empty_ = nullptr;
    QWidget* switcherArea_ = nullptr;
    SwitcherView* switcher_ = nullptr;
    QWidget* cardColumn_ = nullptr;
    bool shown_ = false;
    int viewportHeight_ = 0;
};

} // namespace palomir
