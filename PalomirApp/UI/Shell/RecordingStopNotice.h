#pragma once

#include "UI/Shell/WindowNotice.h"

#include <string>
#include <vector>

namespace palomir {

class AppState;

// The notice that a recording stopped by itself, with its cause ("Programme recording stopped:
// the disk is full."), on every page until the programme records again; ISO takes on a full disk
// are said while they run. The dismiss button clears the programme's. Main thread only.
class RecordingStopNotice : public WindowNotice {
    Q_OBJECT

public:
    explicit RecordingStopNotice(AppState& state, QWidget* parent = nullptr);

    // The notices as one caption, with what to do when the disk is the cause.
    static QString message(const std::vector<std::string>& notices);

    void refresh();

private:
    AppState& state_;
};

} // namespace palomir
