#include "Scenes/DesignGallery.h"
#include "Scenes/PreviewRecording.h"
#include "Scenes/Scene.h"
#include "Scenes/ShellScenes.h"

namespace palomir::screens {

const std::vector<Scene>& sceneCatalogue()
{
    static const std::vector<Scene> scenes = {
        { QStringLiteral("design-gallery"),
            [](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                windows.push_back(std::make_unique<DesignGallery>(size));
                return windows;
            } },
        { QStringLiteral("preview-recording"),
            [](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                windows.push_back(std::make_unique<PreviewRecording>(size));
                return windows;
            } },
        shellHomeScene(),
        shellLiveScene(),
        shellControlWindowScene(),
    };
    return scenes;
}

} // namespace palomir::screens
