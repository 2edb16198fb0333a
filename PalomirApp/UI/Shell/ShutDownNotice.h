#pragma once

#include "UI/Shell/WindowNotice.h"

namespace palomir {

class AppState;

// "Finishing recordings…" while the orderly shut-down runs, so a window that stays open for a
// few seconds after Quit says why. It cannot be dismissed. Main thread only.
class ShutDownNotice : public WindowNotice {
    Q_OBJECT

public:
    static constexpr const char* kMessage = "Finishing recordings…";

    explicit ShutDownNotice(AppState& state, QWidget* parent = nullptr);

    void refresh();

private:
    AppState& state_;
};

} // namespace palomir
