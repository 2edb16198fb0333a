#include "Scenes/DesignGallery.h"
#include "Scenes/MultiviewScene.h"
#include "Scenes/PreviewRecording.h"
#include "Scenes/Scene.h"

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
        MultiviewScene::entry(QStringLiteral("multiview-empty"), MultiviewScene::Moment::empty),
        MultiviewScene::entry(QStringLiteral("multiview-3"), MultiviewScene::Moment::threeOnAir),
        MultiviewScene::entry(QStringLiteral("multiview-8"), MultiviewScene::Moment::eightRecording),
    };
    return scenes;
}

} // namespace palomir::screens
