#pragma once

#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace palomir {

// The digit keys of one camera rail: 1 to 9 and 0, on the main row and the keypad, select cameras
// 1 to 10 in any window of the application while the rail is on screen and no text input has the
// focus; while the Switcher page is shown, only in the Control window (the switcher's digits take
// the others). An application-wide event filter, installed by start() and removed by stop(); each
// rail owns one, so a rail in each window acts alike. Main thread only.
class CameraSelectHotkeys : public QObject {
    Q_OBJECT

public:
    // `cameraCount` is read at each press; `select` takes a 0-based index below that count.
    using CameraCount = std::function<int()>;
    using Select = std::function<void(int index)>;

    explicit CameraSelectHotkeys(QObject* parent = nullptr);
    ~CameraSelectHotkeys() override;

    // Installs the filter unless it is installed already.
    void start(CameraCount cameraCount, Select select);
    void stop();
    bool isStarted() const { return started_; }

    // The camera number, 1 to 10, a key stands for: by physical position for events from the
    // window system, by the key's digit for events made without a native scan code.
    static std::optional<int> cameraNumber(const QKeyEvent& event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The number of a camera that exists for this press, when the press is for the hotkeys.
    std::optional<int> takenNumber(const QKeyEvent& event) const;

    CameraCount cameraCount_;
    Select select_;
    bool started_ = false;
};

} // namespace palomir
