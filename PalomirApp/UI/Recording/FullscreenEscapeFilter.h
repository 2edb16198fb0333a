#pragma once

#include <QObject>
#include <QPointer>

namespace palomir {

class AppState;

// Esc leaves the full-screen channel while the Recording page is shown: application-wide, so it
// works wherever focus is. While a channel is full screen Esc is consumed (its shortcut override
// too, so no window shortcut or dialog sees it); every other key, and Esc with nothing full
// screen, passes unchanged.
class FullscreenEscapeFilter : public QObject {
    Q_OBJECT
public:
    explicit FullscreenEscapeFilter(AppState& state, QObject* parent = nullptr);
    ~FullscreenEscapeFilter() override;

    // Installs on the application unless installed already.
    void start();
    // Removes it when installed.
    void stop();
    bool isInstalled() const { return installed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppState> state_;
    bool installed_ = false;
};

} // namespace palomir
