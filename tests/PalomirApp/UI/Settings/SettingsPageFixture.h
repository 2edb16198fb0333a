#pragma once

#include "Fixture/UIFixture.h"
#include "UI/Settings/SettingsView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace palomir {
class CameraCard;
class CameraGridTile;
class CameraListUpkeep;
} // namespace palomir

namespace palomir::test {

// The Settings page offscreen on a real state (the UI fixture's, on the Qt clock), shown and
// appeared as the page host does; left and closed at the end.
class SettingsPageFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kSettleLimit {20};
    static constexpr int kPageHeight = 900;

    ~SettingsPageFixture() override;

    AppState& state() { return ui_.state(); }
    CameraListUpkeep& upkeep();
    const std::vector<Camera>& cameras();
    std::optional<Camera> camera(const UUID& id);

    SettingsView& showPage(int width = 1280);
    SettingsView& page() { return *page_; }
    CameraCard& card();
    // The tile of the camera at that index of the list, its editor open.
    CameraGridTile& openTile(std::size_t index = 0);
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = kSettleLimit);

    UIFixture ui_ {UIFixture::Clock::qt};

private:
    std::unique_ptr<SettingsView> page_;
};

} // namespace palomir::test
