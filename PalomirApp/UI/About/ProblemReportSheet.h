#pragma once

#include "Report/ProblemReport.h"

#include <QDialog>

#include <filesystem>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

namespace palomir {

class AppState;
class PalomirButton;

// The sheet through which the operator sends a problem report: what happened, the exact text that
// will leave the computer (redacted, recomputed as the note changes), and one button that writes
// the archive and opens the mail draft, then turns into "Done". When no mail program takes the
// draft, the sheet says so, shows where the report lies and offers to copy its path.
// Window-modal; made afresh for every report. Main thread only: composing blocks the sheet until
// the archive is written.
class ProblemReportSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kPadding = 20;
    static constexpr int kSpacing = 14;
    static constexpr int kNoteMinimumHeight = 130;
    static constexpr int kPreviewHeight = 220;

    // `state` must outlive the sheet.
    ProblemReportSheet(AppState& state, ProblemReport report, QWidget* parent = nullptr);

    // "Saved to your Desktop as “<name>”. Attach it to the email before sending.", or, off the
    // Desktop, the folder it really went to: "Saved in the folder “<folder>” as “<name>”. …".
    static QString savedText(const std::filesystem::path& archive, bool onDesktop);

    // "No mail program opened, so no email was started. …": where the report lies and to whom it
    // goes; `location` empty when nothing could be written.
    static QString noMailText(const std::filesystem::path& location);

    const std::optional<std::filesystem::path>& written() const { return written_; }

private:
    void buildPreview();
    void setPreviewOpen(bool open);
    void refreshPreview();
    void buildNoMailRow();
    void primaryPressed();
    void showNoMail(const ProblemReport::Composed& composed);
    std::string note() const;

    AppState& state_;
    ProblemReport report_;
    std::optional<std::filesystem::path> written_;
    QPlainTextEdit* note_ = nullptr;
    QToolButton* previewToggle_ = nullptr;
    QScrollArea* previewArea_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* saved_ = nullptr;
    QWidget* noMailRow_ = nullptr;
    QLabel* noMail_ = nullptr;
    PalomirButton* copyPath_ = nullptr;
    QString reportPath_;
    PalomirButton* primary_ = nullptr;
};

} // namespace palomir
