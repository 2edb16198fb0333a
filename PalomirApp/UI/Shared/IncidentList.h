#pragma once

#include "Engines/Capture/RecordingPreflight.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace palomir {

class IncidentLine;

// The live incidents of a take, one IncidentLine per advisory or blocking finding in list order,
// kept by the finding's id so a line survives a refresh; hidden while it shows none.
class IncidentList : public QWidget {
    Q_OBJECT
public:
    IncidentList(int spacing, QWidget* parent = nullptr);

    // `live`: a take runs; otherwise no line is shown.
    void setFindings(const std::vector<RecordingPreflight::Finding>& findings, bool live);
    // The lines shown, in order.
    std::vector<IncidentLine*> lines() const;

private:
    std::map<std::string, IncidentLine*> lines_;
};

} // namespace palomir
