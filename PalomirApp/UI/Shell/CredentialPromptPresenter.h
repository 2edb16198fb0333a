#pragma once

#include "UI/Shell/CredentialPromptSheet.h"

#include <QObject>
#include <QPointer>

namespace palomir {

class AppState;

// Shows the sign-in sheet over the main window while the state's credential prompt holds a camera:
// another camera's prompt replaces the sheet, an emptied prompt closes it, and however the sheet
// closes by itself (Save, Later, Escape) the prompt is emptied. Main thread only.
class CredentialPromptPresenter : public QObject {
    Q_OBJECT
public:
    // `state` must outlive the presenter; `window` is the sheet's parent.
    CredentialPromptPresenter(AppState& state, QWidget* window);

    CredentialPromptSheet* sheet() const { return sheet_; }

private:
    void follow();
    void closeSheet();
    void sheetClosed(CredentialPromptSheet* sheet);

    AppState& state_;
    QWidget* window_;
    QPointer<CredentialPromptSheet> sheet_;
};

} // namespace palomir
