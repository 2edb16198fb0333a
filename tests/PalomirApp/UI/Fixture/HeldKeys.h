#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

namespace palomir::test {

// Keys held down on the X display as a person holds them, through `xdotool keydown` (the XTEST
// extension): the server sends them to the focused window and auto-repeats them. They are let go
// with `xdotool keyup` on release() or when the holder is destroyed, so a holder parented to a
// window lets go with it. Needs the X platform (DISPLAY) and xdotool. It has no meta-object of its
// own (findChild cannot tell it from any QObject): keep a pointer to it. Main thread only.
class HeldKeys : public QObject {
public:
    static constexpr std::chrono::seconds kToolPatience {10};

    // `keys` are xdotool key names ("w", "shift"). `holding()` says whether the press went out.
    explicit HeldKeys(QStringList keys, QObject* parent = nullptr);
    ~HeldKeys() override;

    bool holding() const { return holding_; }
    void release();

private:
    // Runs `xdotool <action> <keys>`; true when it ran and succeeded.
    bool run(const QString& action) const;

    QStringList keys_;
    bool holding_ = false;
};

} // namespace palomir::test
