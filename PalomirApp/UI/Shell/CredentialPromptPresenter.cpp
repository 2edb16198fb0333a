/*
 * Keeps one sign-in sheet in step with the state's credential prompt: a cameras change runs
 * follow(), which leaves, closes or replaces the sheet, while a sheet that finishes by itself goes
 * through sheetClosed() and empties the prompt.
 */
#include "UI/Shell/CredentialPromptPresenter.h"

#include "Core/AppState.h"
#include "UI/Shell/CredentialPromptSheet.h"

namespace palomir {

CredentialPromptPresenter::CredentialPromptPresenter(AppState& state, QWidget* window)
    : QObject(window)
    , state_(state)
    , window_(window)
{
    connect(&state.cameras(), &StateFacet::changed, this, &CredentialPromptPresenter::follow);
    follow();
}

void CredentialPromptPresenter::follow()
{
    const auto& prompt = state_.cameras().credentialPrompt.get();
    if (sheet_ && prompt && sheet_->camera().id == prompt->id)
        return;
    closeSheet();
    if (!prompt)
        return;
    auto* sheet = new CredentialPromptSheet(state_, *prompt, window_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] { sheetClosed(sheet); });
    sheet_ = sheet;
    sheet->open();
}

// Closed by the presenter (prompt emptied or replaced): the prompt already says what it should.
void CredentialPromptPresenter::closeSheet()
{
    if (!sheet_)
        return;
    CredentialPromptSheet* closing = sheet_;
    // Cleared before close(), which emits finished from inside the call: sheetClosed() then sees a
    // sheet that is no longer current and leaves the prompt alone, as it may already hold another
    // camera.
    sheet_ = nullptr;
    closing->close();
}

void CredentialPromptPresenter::sheetClosed(CredentialPromptSheet* sheet)
{
    if (sheet != sheet_)
        return;
    sheet_ = nullptr;
    state_.cameras().credentialPrompt.set(std::nullopt);
}

} // namespace palomir
