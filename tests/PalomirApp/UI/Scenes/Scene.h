#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace palomir::screens {

// A named arrangement of windows for the screenshot tool. `build` makes the windows at the asked
// size; `ready` tells when their pictures have arrived (the tool waits for it, boundedly).
struct Scene {
    QString name;
    std::function<std::vector<std::unique_ptr<QWidget>>(const QSize& size)> build;
    std::function<bool()> ready = [] { return true; };
};

// Every scene the tool knows; each UI area adds its own.
const std::vector<Scene>& sceneCatalogue();

} // namespace palomir::screens
