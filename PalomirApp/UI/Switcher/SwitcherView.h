#pragma once

#include "Engines/Program/ProgramCompositor.h"
#include "UI/Switcher/SwitcherGeometry.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <utility>
#include <vector>

class QComboBox;
class QToolButton;

namespace palomir {

class AdaptiveGrid;
class AppState;
class MonitorPane;
class PalomirButton;
class ProgramMeter;
class SlotGrid;
class SourceButton;
class SwitcherHotkeys;
class WholeSecondSlider;

// The vision mixer: the preview monitor with the take controls under it and the programme monitor
// beside it; the source row (main source, "Add source", a grid of source buttons that line a
// source up in preview); and the slide row's header, with the places of the slot grid and the
// chroma key card. It owns no switcher state: it reads the state and the compositor at each
// change and every action goes to the state. appear() starts the frame loop and the full hotkeys;
// leave() stops the loop (which runs on while on air) and keeps the take keys only while on air.
// Main thread only.
class SwitcherView : public QWidget {
    Q_OBJECT
public:
    using Source = ProgramCompositor::Source;

    static constexpr int kSpacing = 14;
    static constexpr int kPreviewColumnSpacing = 12;
    static constexpr int kTakeSpacing = 10;
    static constexpr int kRowSpacing = 7;
    static constexpr int kHeaderSpacing = 10;
    static constexpr int kMainSourceWidth = 190;
    static constexpr int kAddSourceWidth = 92;
    static constexpr int kSourceColumnWidth = 152;
    // How narrow a source button may grow to keep every source in one row in a short window.
    static constexpr int kNarrowestSourceColumn = 120;
    static constexpr int kSourceGridSpacing = 10;
    static constexpr double kShortestTransition = 1;
    static constexpr double kLongestTransition = 5;

    // `state` must outlive the view; `hotkeys` (the shell's, none without a shell) too.
    SwitcherView(AppState& state, SwitcherHotkeys* hotkeys, QWidget* parent = nullptr);

    void appear();
    void leave();
    void setViewportHeight(int height);

    // The preview's caption: its label, with " over programme" for an overlay slot.
    static QString previewCaption(AppState& state);

    MonitorPane& previewPane() const { return *previewPane_; }
    MonitorPane& programmePane() const { return *programmePane_; }
    ProgramMeter& meter() const { return *meter_; }
    PalomirButton& cutButton() const { return *cut_; }
    PalomirButton& autoButton() const { return *auto_; }
    WholeSecondSlider& transitionSlider() const { return *slider_; }
    QComboBox& mainSource() const { return *mainSource_; }
    QToolButton& addSource() const { return *addSource_; }
    AdaptiveGrid& sourceGrid() const { return *sourceGrid_; }
    SourceButton* sourceButton(const Source& source) const;
    PalomirButton& addSlot() const { return *addSlot_; }
    // Where the media slot grid and the chroma key card go; where the page's live notices go.
    QWidget& slotArea() const { return *slotArea_; }
    QWidget& chromaArea() const { return *chromaArea_; }
    QWidget& noticeArea() const { return *noticeArea_; }
    const SwitcherGeometry& geometry() const { return geometry_; }
    // A fit of the monitors waits for the page's layouts to settle.
    bool isFitting() const { return fitting_.isActive(); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using SourceKey = std::pair<Source::Kind, std::int64_t>;

    QWidget* makeMonitors();
    QWidget* makeSourceRow();
    QWidget* makeSlideRow();
    void refresh();
    void refreshTakeControls();
    void refreshMainSource();
    void refreshAddSource();
    void refreshSources();
    void fitMonitors();
    void fitMonitorsNow();
    void placeMonitors();
    int otherRowsInView() const;
    int rowsBelowMonitors() const;
    // The widget scrolled in the scroll area this view lies in; none outside one.
    const QWidget* scrolledPage() const;
    void watchPlaceOnPage();
    void lineUp(const Source& source);
    // The words marking a source's picture on its monitor and button; empty for none.
    QString pictureMark(const Source& source) const;

    AppState& state_;
    SwitcherHotkeys* hotkeys_;
    int viewportHeight_ = 0;
    QTimer fitting_;
    // The widgets between this view and its scrolled page, whose moves move the monitors on it.
    std::vector<QPointer<QWidget>> ancestors_;
    SwitcherGeometry geometry_;
    QWidget* monitors_;
    QWidget* sourceRow_;
    QWidget* slideRow_;
    QWidget* takeControls_;
    QWidget* noticeArea_;
    MonitorPane* previewPane_;
    MonitorPane* programmePane_;
    ProgramMeter* meter_;
    PalomirButton* cut_;
    PalomirButton* auto_;
    WholeSecondSlider* slider_;
    QComboBox* mainSource_;
    QToolButton* addSource_;
    std::vector<std::pair<int, QString>> addSourceEntries_;
    AdaptiveGrid* sourceGrid_ = nullptr;
    std::map<SourceKey, SourceButton*> sourceButtons_;
    PalomirButton* addSlot_;
    SlotGrid* slotGrid_;
    QWidget* slotArea_;
    QWidget* chromaArea_;
};

} // namespace palomir
