/*
 * Turns a list of findings into a column of IncidentLine widgets, reusing each widget while its
 * finding's id stays in the list. A refresh runs in three passes: filter the findings, delete the
 * lines whose id has gone, then create, update and reorder the rest by position. The map finds a
 * line by id, while the layout alone holds the display order.
 */
#include "UI/Shared/IncidentList.h"

#include "UI/Shared/IncidentLine.h"

#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace palomir {

IncidentList::IncidentList(int spacing, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    setVisible(false);
}

void IncidentList::setFindings(const std::vector<RecordingPreflight::Finding>& findings, bool live)
{
    std::vector<RecordingPreflight::Finding> shown;
    if (live)
        std::copy_if(findings.begin(), findings.end(), std::back_inserter(shown),
                     [](const auto& finding) { return finding.severity != RecordingPreflight::Severity::ok; });
    // Deleting the widget also takes it out of the layout, so the positions checked below count
    // surviving lines only.
    for (auto it = lines_.begin(); it != lines_.end();) {
        const bool kept =
            std::any_of(shown.begin(), shown.end(), [&](const auto& finding) { return finding.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        delete it->second;
        it = lines_.erase(it);
    }
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Ids must be unique among the shown findings, since two with one id would share a line. A
        // new id yields a null pointer here.
        auto& line = lines_[shown[i].id];
        if (!line) {
            line = new IncidentLine(shown[i], this);
            line->show();
        } else
            line->setFinding(shown[i]);
        // With A and B on show and C, A coming in, B is gone by now, C (index -1) goes in at 0,
        // and A, pushed to 1, stays untouched.
        if (column->indexOf(line) != int(i)) {
            column->removeWidget(line);
            column->insertWidget(int(i), line);
        }
    }
    setVisible(!shown.empty());
}

std::vector<IncidentLine*> IncidentList::lines() const
{
    std::vector<IncidentLine*> shown;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* line = qobject_cast<IncidentLine*>(layout()->itemAt(i)->widget()))
            shown.push_back(line);
    return shown;
}

} // namespace palomir
