#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace palomir::test {
class UIFixture;
}

namespace palomir::screens {

// A named arrangement of windows for the screenshot tool. `build` makes the windows at the asked
// size; `ready` tells when their pictures have arrived (the tool waits for it, boundedly).
// A scene of the real application sets `onFixture` instead: it seeds and opens what it shows on
// the UI fixture the tool makes, waits for it, and answers the windows to shoot; the fixture keeps
// them and outlives the shots. `check`, when set, reads each window's shot for what the scene
// exists to show and answers what is wrong with it (the run fails, the shot kept), else nothing.
// A scene of something that opens over its window (a menu, a picker's list, a sheet of its own)
// sets `screenRegion`: the shot is what the screen shows where the window lies.
struct Scene {
    QString name;
    std::function<std::vector<std::unique_ptr<QWidget>>(const QSize& size)> build;
    std::function<bool()> ready = [] { return true; };
    std::function<std::vector<QWidget*>(test::UIFixture& fixture, const QSize& size)> onFixture;
    std::function<QString(const QWidget& window, const QImage& shot)> check;
    bool screenRegion = false;
};

// Every scene the tool knows; each UI area adds its own.
const std::vector<Scene>& sceneCatalogue();

} // namespace palomir::screens
