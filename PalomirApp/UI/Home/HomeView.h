#pragma once

#include "Camera/Camera.h"
#include "UI/Shared/CameraDropDelegate.h"
#include "UI/Shared/DiscoverySheet.h"
#include "UI/Shared/Page.h"

#include <QPointer>

#include <map>
#include <vector>

class QLabel;

namespace palomir {

class AppState;
class CameraFeedView;
class CameraTile;
class HomeCameraGrid;
class KeyboardHintStrip;
class PalomirButton;
class PalomirCard;
class StatTile;

// The Home page: the hero with the way into the Control page, the keyboard hint strip while a
// camera is selected, the controller and camera statistics, and the cameras: a card while there
// are none, else a grid of three columns of the cameras with a picture, each tile kept by the
// camera's id, and one line naming those without a signal. Each hidden camera keeps an invisible
// picture view, so its picture path stays open and the camera returns as soon as it plays. The
// page reads the cameras and surfaces facets and changes them only through the state's
// operations. Main thread only.
class HomeView : public Page {
    Q_OBJECT
public:
    static constexpr int kSectionSpacing = 26;
    static constexpr int kHeroSpacing = 24;
    static constexpr int kHeroTitleSpacing = 6;
    static constexpr int kHeroMinimumGap = 12;
    static constexpr int kSubtitleSize = 13;
    static constexpr int kSubtitleWidth = 520;
    static constexpr qreal kEnterDisabledOpacity = 0.45;
    static constexpr int kStatsSpacing = 14;
    static constexpr int kCameraSectionSpacing = 13;
    static constexpr int kEmptyCardPadding = 18;
    static constexpr int kEmptyCardRadius = 14;
    static constexpr const char* kChooseCameraFirst = "Choose a camera first.";

    // `state` must outlive the page.
    explicit HomeView(AppState& state, QWidget* parent = nullptr);
    ~HomeView() override;

    // "n camera(s) not shown — no signal: " and the names, joined by ", ".
    static QString hiddenLineText(const std::vector<Camera>& hidden);

    PalomirButton& enterButton() const { return *enter_; }
    KeyboardHintStrip& hintStrip() const { return *hintStrip_; }
    StatTile& controllerStat() const { return *controllerStat_; }
    StatTile& camerasStat() const { return *camerasStat_; }
    PalomirButton& addCameraButton() const { return *addCamera_; }
    PalomirButton& discoverButton() const { return *discover_; }
    PalomirCard& emptyCard() const { return *emptyCard_; }
    HomeCameraGrid& grid() const { return *grid_; }
    QLabel& hiddenLine() const { return *hiddenLine_; }
    CameraTile* tile(const UUID& id) const;
    CameraDropDelegate& dropDelegate() { return dropDelegate_; }
    const std::map<UUID, CameraFeedView*>& hiddenFeeds() const { return hiddenFeeds_; }
    DiscoverySheet* discoverySheet() const { return discovery_; }

    // The grid made again from nothing; the page itself only ever diffs it.
    void rebuildGrid();

private:
    QWidget* buildHero();
    QWidget* buildStats();
    QWidget* buildCameraSection();
    void refresh();
    void refreshHero();
    void refreshStats();
    void refreshCameras();
    void refreshTiles(const std::vector<Camera>& visible);
    void refreshHiddenFeeds(const std::vector<Camera>& hidden);
    CameraTile* makeTile(const Camera& camera);
    void openCamera(const UUID& id);
    void showDiscovery();

    AppState& state_;
    CameraDropDelegate dropDelegate_;
    PalomirButton* enter_ = nullptr;
    KeyboardHintStrip* hintStrip_ = nullptr;
    StatTile* controllerStat_ = nullptr;
    StatTile* camerasStat_ = nullptr;
    PalomirButton* addCamera_ = nullptr;
    PalomirButton* discover_ = nullptr;
    PalomirCard* emptyCard_ = nullptr;
    HomeCameraGrid* grid_ = nullptr;
    QLabel* hiddenLine_ = nullptr;
    std::map<UUID, CameraTile*> tiles_;
    std::map<UUID, CameraFeedView*> hiddenFeeds_;
    QPointer<DiscoverySheet> discovery_;
};

} // namespace palomir
