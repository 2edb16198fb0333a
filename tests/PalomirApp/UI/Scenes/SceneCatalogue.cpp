/*
 * Builds the list of scenes that the screenshot tool can shoot, in a fixed order, and hands it out
 * by reference. Entries written out here pair a name with a function that makes the windows, some
 * with a `ready` test as well; the others arrive as whole `Scene` values from the functions and
 * `entry` helpers of each UI area. The lambdas here make their windows only when a caller runs
 * them with a size, so reading the list opens none of those windows.
 */
#include "Scenes/AboutScene.h"
#include "Scenes/CameraViews.h"
#include "Scenes/ControlScenes.h"
#include "Scenes/DesignGallery.h"
#include "Scenes/FormatScene.h"
#include "Scenes/HomeScenes.h"
#include "Scenes/MultiviewScene.h"
#include "Scenes/NetworkCameraViews.h"
#include "Scenes/NoNDICameraViews.h"
#include "Scenes/OutputScenes.h"
#include "Scenes/PreviewRecording.h"
#include "Scenes/RecordingScene.h"
#include "Scenes/RoutingScenes.h"
#include "Scenes/Scene.h"
#include "Scenes/ScheduleScene.h"
#include "Scenes/SettingsScenes.h"
#include "Scenes/SettingsServicesScene.h"
#include "Scenes/ShellScenes.h"
#include "Scenes/SlotScenes.h"
#include "Scenes/StreamingScene.h"
#include "Scenes/SwitcherScenes.h"

namespace palomir::screens {

namespace {

// A scene of one window of its own.
template <typename Window>
std::vector<std::unique_ptr<QWidget>> singleWindow(const QSize& size)
{
    // Filled by `push_back` because a braced list would have to copy its elements, and a
    // `unique_ptr` cannot be copied.
    std::vector<std::unique_ptr<QWidget>> windows;
    // `Window` must derive from `QWidget` and be constructible from a size; its pointer converts
    // to the base type, whose virtual destructor deletes the whole window.
    windows.push_back(std::make_unique<Window>(size));
    // Ownership goes to the caller: the windows close when the returned vector does.
    return windows;
}

} // namespace

// The list is made on the first call and shared by later ones. As it is const and static,
// references to its scenes stay valid until the process ends.
const std::vector<Scene>& sceneCatalogue()
{
    // The braces fill `Scene` in the order its members are declared: name, `build`, `ready`.
    // Members left out keep their defaults, so "about", with two values, is ready at once, while
    // "camera-views", with three, waits for its own test. Reordering the members of `Scene` would
    // break these entries. The vector copies each scene out of the braced list, so whatever a
    // scene's functions capture must be copyable.
    static const std::vector<Scene> scenes = {
        {QStringLiteral("design-gallery"),
         [](const QSize& size) {
             // The same steps as `singleWindow`, written out: one window, made at the asked size.
             std::vector<std::unique_ptr<QWidget>> windows;
             windows.push_back(std::make_unique<DesignGallery>(size));
             return windows;
         }},
        {QStringLiteral("preview-recording"),
         [](const QSize& size) {
             // No `ready` follows this lambda, so the default applies and the tool does not wait
             // for pictures.
             std::vector<std::unique_ptr<QWidget>> windows;
             windows.push_back(std::make_unique<PreviewRecording>(size));
             return windows;
         }},
        {QStringLiteral("about"), [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::none); }},
        {QStringLiteral("report-preview"),
         [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::preview); }},
        {QStringLiteral("report-done"),
         [](const QSize& size) { return AboutScene::windows(size, AboutScene::Sheet::done); }},
        {QStringLiteral("camera-views"),
         [](const QSize& size) {
             // The `ready` after this lambda is called without a window, so it has to be a static
             // function that finds out by itself whether the pictures have come.
             std::vector<std::unique_ptr<QWidget>> windows;
             windows.push_back(std::make_unique<CameraViews>(size));
             return windows;
         },
         &CameraViews::ready},
        {QStringLiteral("recording-idle"), RecordingScene::builder(RecordingScene::Setup::idle)},
        {QStringLiteral("recording-take"), RecordingScene::builder(RecordingScene::Setup::take)},
        {QStringLiteral("recording-no-driver"), RecordingScene::builder(RecordingScene::Setup::noDriver)},
        shellHomeScene(),
        shellLiveScene(),
        shellDestinationDownScene(),
        shellMenuScene(),
        shellRecordingScrolledScene(),
        shellControlWindowScene(),
        MultiviewScene::entry(QStringLiteral("multiview-empty"), MultiviewScene::Moment::empty),
        MultiviewScene::entry(QStringLiteral("multiview-3"), MultiviewScene::Moment::threeOnAir),
        MultiviewScene::entry(QStringLiteral("multiview-8"), MultiviewScene::Moment::eightRecording),
        {QStringLiteral("camera-views-network"), &singleWindow<NetworkCameraViews>, &NetworkCameraViews::ready},
        {QStringLiteral("camera-views-no-ndi"), &singleWindow<NoNDICameraViews>, &NoNDICameraViews::ready},
        FormatScene::entry(QStringLiteral("recording-format-custom"), FormatScene::Moment::custom),
        FormatScene::entry(QStringLiteral("recording-format-social"), FormatScene::Moment::social),
        FormatScene::entry(QStringLiteral("recording-save-preset"), FormatScene::Moment::savePreset),
        FormatScene::entry(QStringLiteral("recording-delete-preset"), FormatScene::Moment::deletePreset),
        ScheduleScene::entry(QStringLiteral("recording-schedules"), ScheduleScene::Moment::card),
        ScheduleScene::entry(QStringLiteral("schedule-editor"), ScheduleScene::Moment::editing),
        ScheduleScene::entry(QStringLiteral("schedule-editor-once"), ScheduleScene::Moment::onceWithoutSources),
        {QStringLiteral("recording-grid"), RecordingScene::builder(RecordingScene::Setup::multiviewGrid)},
        {QStringLiteral("recording-fullscreen"), RecordingScene::builder(RecordingScene::Setup::multiviewFullscreen)},
        {QStringLiteral("recording-card-c"), RecordingScene::builder(RecordingScene::Setup::multiviewFailed)},
        controlPageScene(),
        controlWindowScene(),
        controlEmptyScene(),
        homeEmptyScene(),
        homeCamerasScene(),
        homeDiscoveryScene(),
        homeDiscoveryEmptyScene(),
        homeSignInScene(),
        StreamingScene::entry(QStringLiteral("streaming-live"), StreamingScene::Moment::live),
        StreamingScene::entry(QStringLiteral("streaming-idle"), StreamingScene::Moment::idle),
        StreamingScene::entry(QStringLiteral("destination-add"), StreamingScene::Moment::add),
        StreamingScene::entry(QStringLiteral("destination-edit"), StreamingScene::Moment::edit),
        switcherScene(),
        switcherCardNamesScene(),
        switcherNoSignalScene(),
        switcherReconnectingScene(),
        switcherEmptyScene(),
        switcherDiskFullScene(),
        switcherStreamFailedScene(),
        switcherGoLiveBlockedScene(),
        settingsCamerasScene(),
        settingsPopoverSavedScene(),
        settingsPopoverFailedScene(),
        settingsCameraAddedScene(),
        controlDriveScene(),
        controlDriveWindowScene(),
        routingConnectedScene(),
        routingPickerScene(),
        routingNoRouterScene(),
        routingScanScene(),
        routingScanSummaryScene(),
        SettingsServicesScene::entry(QStringLiteral("settings-services"), SettingsServicesScene::Moment::idle),
        SettingsServicesScene::entry(QStringLiteral("settings-services-active"), SettingsServicesScene::Moment::active),
        outputsIdleScene(),
        outputsRunningScene(),
        switcherSlotsScene(),
        switcherChromaScene(),
    };
    // A reference to the static list, not a copy, so callers may keep pointers into it.
    return scenes;
}

} // namespace palomir::screens
