#pragma once

#include "UI/Design/PalomirCard.h"

#include <vector>

class QAction;

namespace palomir {

class AppState;
class IncidentLine;
class IncidentList;
class MasterClockView;
class PalomirButton;
class RecordButton;
class Spinner;

// The Recording page's first card: "Record all"/"Stop all", "Record selected" and "Stop selected"
// (with Ctrl+Shift+R and Ctrl+Shift+S, enabled with their buttons), a spinner while the recorder
// prepares, the master clock, and while a take runs one line per live incident.
class TransportCard : public PalomirCard {
    Q_OBJECT
public:
    static constexpr qreal kPadding = 18;
    static constexpr qreal kRadius = 14;
    static constexpr int kSpacing = 12;

    explicit TransportCard(AppState& state, QWidget* parent = nullptr);

    // Labels, looks, enabled states and incident lines from the state.
    void refresh();
    void setClockText(const QString& text);

    RecordButton* recordButton() const { return record_; }
    PalomirButton* recordSelectedButton() const { return recordSelected_; }
    PalomirButton* stopSelectedButton() const { return stopSelected_; }
    QAction* recordSelectedAction() const { return recordSelectedAction_; }
    QAction* stopSelectedAction() const { return stopSelectedAction_; }
    Spinner* spinner() const { return spinner_; }
    MasterClockView* clock() const { return clock_; }
    // The incident lines shown, in order.
    std::vector<IncidentLine*> incidentLines() const;

private:
    void recordAllOrStop();
    void recordSelected();
    void stopSelected();

    AppState& state_;
    RecordButton* record_;
    PalomirButton* recordSelected_;
    PalomirButton* stopSelected_;
    QAction* recordSelectedAction_;
    QAction* stopSelectedAction_;
    Spinner* spinner_;
    MasterClockView* clock_;
    IncidentList* incidents_;
};

} // namespace palomir
