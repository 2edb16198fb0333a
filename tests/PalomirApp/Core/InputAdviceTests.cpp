// The input advice over a real DeckLink watch (its PCI look on a fake sysfs tree) and a real USB
// capture hub. Built twice: beside the capture-card simulator (driver present) and without it.
#include "Core/InputAdvice.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "PalomirMediaCore.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/FakePCIBus.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::FakePCIDevice;
using Status = CapturePermissions::Status;

// One row holds the whole state the advice is computed from and the exact lines it must give. The
// vectors are compared whole, so the order of the lines counts as much as their text.
struct AdviceCase {
    const char* name;
    bool driver;  // the executable this row runs in has the DeckLink driver
    bool scanned; // both first scans are done
    std::vector<FakePCIDevice> bus;
    bool deckLinkDevice;
    Status cameraPermission;
    std::vector<std::string> ndiNames;
    std::vector<std::string> lines;
};

// Expected in the three rows without a driver whose bus shows no Blackmagic card. A fitted
// Blackmagic card brings its own install advice, and this line must then stay away.
const std::string kAdviceNotInstalled =
    "Blackmagic: Desktop Video is not installed, so no DeckLink or UltraStudio hardware can be used. Install it "
    "from " + std::string(CaptureHardware::kDeckLinkSupportAddress) + " — Palomir picks it up without a restart.";

// Each row changes only what its lines depend on. An NDI name such as "Stage" keeps the line about
// missing NDI sources out, and an authorised camera keeps the camera line out. While scanning, an
// empty NDI list adds no line of its own.
std::vector<AdviceCase> adviceCases()
{
    using Vendor = CaptureHardware::Vendor;
    // The same card twice: without a bound driver it must give advice, with one it must give none.
    const FakePCIDevice blackmagic {"0000:03:00.0", "0xbdbd", "0xa14b", std::nullopt};
    const FakePCIDevice blackmagicBound {"0000:03:00.0", "0xbdbd", "0xa14b", "blackmagic_io"};
    return {
        {"still scanning", false, false, {}, false, Status::authorised, {}, {InputAdvice::kScanning, kAdviceNotInstalled}},
        {"a Blackmagic card without its driver: its install advice, no second line", false, true, {blackmagic}, false,
         Status::authorised, {"Stage"},
         {"DeckLink 8K Pro is fitted to this computer but no driver is loaded for it. " +
          std::string(Vendor(Vendor::blackmagic).advice())}},
        {"other makers' cards", false, true,
         {{"0000:01:00.0", "0xf1d0", "0xeb1d", std::nullopt},
          {"0000:02:00.0", "0x1cd7", "0x0011", "pro_capture"},
          {"0000:04:00.0", "0x1a0e", "0x0083", "dektec"}},
         false, Status::authorised, {},
         {"AJA Video Systems capture hardware is fitted to this computer but no driver is loaded for it. " +
              std::string(Vendor(Vendor::aja).advice()),
          "Magewell capture hardware is fitted and its driver is loaded, but Palomir cannot record from it. " +
              std::string(Vendor(Vendor::magewell).advice()),
          "DekTec capture hardware is fitted and its driver is loaded, but Palomir cannot record from it. " +
              std::string(Vendor(Vendor::dekTec).advice()),
          kAdviceNotInstalled, InputAdvice::kNoNDISources}},
        {"cameras blocked", false, true, {}, false, Status::denied, {"Stage"},
         {kAdviceNotInstalled, "Cameras: " + std::string(CameraCaptureHub::kCameraBlocked)}},
        {"the driver runs without hardware", true, true, {}, false, Status::authorised, {"Stage"},
         {"Blackmagic: Desktop Video 1.0 (simulated) is running but reports no hardware. Check the device is powered "
          "and connected — Palomir will list it the moment it appears."}},
        {"everything works and no NDI source sends", true, true, {blackmagicBound}, true, Status::authorised, {},
         {InputAdvice::kNoNDISources}},
        {"nothing to say", true, true, {}, true, Status::authorised, {"Stage"}, {InputAdvice::kNothingFound}},
    };
}

// Guards the table below: its rows are picked by this constant, so a wrong value would run rows
// against the opposite driver state.
TEST(PALOMIR_INPUT_ADVICE_SUITE, TheDriverIsWhereTheExecutableSaysItIs)
{
    EXPECT_EQ(palomirmc_driver_present(), PALOMIR_TEST_DECKLINK_DRIVER);
}

// Runs each row through the real path: the fake PCI tree and device list feed the watch, the
// synthetic backend feeds the hub, and the advice is built from the facts both report.
TEST(PALOMIR_INPUT_ADVICE_SUITE, LinesFromTheWatchAndTheHub)
{
    for (const auto& row : adviceCases()) {
        // Three rows need the driver and four need it absent; each executable runs its own share
        // and passes over the rest.
        if (row.driver != PALOMIR_TEST_DECKLINK_DRIVER)
            continue;
        SCOPED_TRACE(row.name);
        test::TempHome home;
        const auto sysfs = test::makeFakePCIBus(home.root() / "sys", row.bus);
        std::vector<RecorderEngine::Device> devices;
        if (row.deckLinkDevice)
            devices.push_back({0, "DeckLink 8K Pro (1)", "DeckLink 8K Pro", true, true, 1, std::nullopt});
        ManualMainThreadScheduler scheduler;
        // Both functions hold copies of what they return, so a scan does not depend on the row's
        // local variables.
        DeckLinkWatch watch(scheduler, {[sysfs] { return CaptureHardware(sysfs).scan(); }, [devices] { return devices; }});
        SyntheticCaptureBackend backend;
        backend.syntheticPermissions().setStatus(CapturePermissions::Media::camera, row.cameraPermission);
        // With the permission denied no device is connected either, so the blocked line has to
        // come from the permission alone.
        if (row.cameraPermission == Status::authorised)
            backend.connect(SyntheticCaptureBackend::VideoDevice {{"usb-1", "Cam Link", "Elgato", "4K", false}});
        CameraCaptureHub hub(backend, scheduler);
        // The unscanned row neither starts the watch nor refreshes the hub, which is what makes
        // the advice say that it is still scanning.
        if (row.scanned) {
            // The driver's answer comes with a device scan, which an installed driver wakes the
            // watch to make.
            watch.start();
            // A finished first scan is not enough, because a further scan may be under way with
            // the driver's answer; the watch must also be idle before the facts are read.
            ASSERT_TRUE(test::pumpUntil([&] { return watch.hasCompletedFirstScan() && !watch.isBusy(); }));
            hub.refreshDevices();
        }
        EXPECT_EQ(InputAdvice::lines(InputAdvice::facts(watch, hub, row.ndiNames)), row.lines);
        watch.stop();
    }
}

} // namespace
} // namespace palomir
