#include "Scenes/AboutScene.h"
#include "Scenes/CameraViews.h"
#include "Scenes/ControlScenes.h"
#include "Scenes/DesignGallery.h"
#include "Scenes/MultiviewScene.h"
#include "Scenes/PreviewRecording.h"
#include "Scenes/RecordingScene.h"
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
        { QStringLiteral("about"), [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::none); } },
        { QStringLiteral("report-preview"),
            [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::preview); } },
        { QStringLiteral("report-done"),
            [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::done); } },
        { QStringLiteral("camera-views"),
            [](const QSize& size) {
                std::vector<std::unique_ptr<QWidget>> windows;
                windows.push_back(std::make_unique<CameraViews>(size));
                return windows;
            },
            &CameraViews::ready },
        { QStringLiteral("recording-idle"), RecordingScene::builder(RecordingScene::Setup::idle) },
        { QStringLiteral("recording-take"), RecordingScene::builder(RecordingScene::Setup::take) },
        { QStringLiteral("recording-no-driver"), RecordingScene::builder(RecordingScene::Setup::noDriver) },
        shellHomeScene(),
        shellLiveScene(),
        shellControlWindowScene(),
        MultiviewScene::entry(QStringLiteral("multiview-empty"), MultiviewScene::Moment::empty),
        MultiviewScene::entry(QStringLiteral("multiview-3"), MultiviewScene::Moment::threeOnAir),
        MultiviewScene::entry(QStringLiteral("multiview-8"), MultiviewScene::Moment::eightRecording),
        controlPageScene(),
        controlWindowScene(),
        controlEmptyScene(),
    };
    return scenes;
}

} // namespace palomir::screens
