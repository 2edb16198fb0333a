#pragma once

#include "Report/ProblemReport.h"
#include "UI/Shared/Page.h"

#include <QPointer>

class QLabel;

namespace palomir {

class AppState;
class ProblemReportSheet;

// The About tab: the application's name and version, its rights and the acknowledgements of the
// software it builds on, and the two ways to reach support: a mail link and the problem report
// sheet. It reads nothing of the state; it hands it on to the sheet. Main thread only.
class AboutView : public Page {
    Q_OBJECT

public:
    // The version shown when the application names none.
    static constexpr const char* kFallbackVersion = "1.0";

    // `state` must outlive the page; `report` is what the sheet composes with.
    explicit AboutView(AppState& state, ProblemReport report = ProblemReport(), QWidget* parent = nullptr);

    void appear() override;

    // "Version " and the application's version, or kFallbackVersion when it has none.
    static QString versionText();
    // The rights notice for the current calendar year.
    static QString rightsNotice();

    // The sheet opened last, while it is open.
    ProblemReportSheet* reportSheet() const;

private:
    QWidget* header();
    QWidget* rightsCard();
    QWidget* acknowledgementsCard();
    QWidget* supportCard();
    void refresh();
    void openReportSheet();

    AppState& state_;
    ProblemReport report_;
    QLabel* notice_ = nullptr;
    QPointer<ProblemReportSheet> sheet_;
};

} // namespace palomir
