#pragma once

#include "UI/Shell/WindowNotice.h"

#include <filesystem>

namespace palomir {

class AppState;

// The notice that the settings file or the camera list could not be read at this launch (so every
// setting is back to its default, or the cameras come from the previous list or none), and where
// each damaged file was kept. Shown until the operator dismisses it; the paths can be selected and
// copied. Main thread only.
class UnreadableSettingsNotice : public WindowNotice {
    Q_OBJECT

public:
    explicit UnreadableSettingsNotice(AppState& state, QWidget* parent = nullptr);

    static QString message(const std::filesystem::path& copy);

    void refresh();

private:
    AppState& state_;
};

} // namespace palomir
