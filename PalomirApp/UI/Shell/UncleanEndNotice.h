#pragma once

#include "UI/Shell/WindowNotice.h"

namespace palomir {

class AppState;

// The notice that the run before this one did not end cleanly (it crashed, was forced to quit, or
// its quit was ended by the watchdog before the recordings were finished), so the operator checks
// that run's last files. Shown until dismissed. Main thread only.
class UncleanEndNotice : public WindowNotice {
    Q_OBJECT

public:
    static constexpr const char* kMessage =
        "Palomir did not shut down cleanly last time — it may have crashed or been forced to quit. "
        "Check that the last recordings are complete.";

    explicit UncleanEndNotice(AppState& state, QWidget* parent = nullptr);

    void refresh();

private:
    AppState& state_;
};

} // namespace palomir
