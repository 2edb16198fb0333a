/*
 * Pins the built-in catalogue of controllers, cameras, capture devices and protocols: its counts,
 * its order, its raw status and route values and a selection of its exact texts. The tests read
 * the static lists of SupportedHardware and mostly compare entries by id or by position. Adding,
 * removing or moving an entry therefore means adjusting the counts, the slices and the numbered
 * text cases together. The lists for customers are checked against the full ones, so the two have
 * to agree in order.
 */
#include "Models/SupportedHardware.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using palomir::SupportedHardware;
using CaptureRoute = SupportedHardware::CaptureRoute;
using Status = SupportedHardware::Status;

namespace {

// Accepts any range whose elements have an id() and keeps its order, so comparing two results
// checks membership and sequence at once.
std::vector<std::string> ids(const auto& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.id());
    return result;
}

TEST(SupportedHardware, ListsHoldTheCatalogueCounts)
{
    EXPECT_EQ(SupportedHardware::controllers().size(), 22u);
    EXPECT_EQ(SupportedHardware::cameras().size(), 35u);
    // Six fewer than the full camera list; the test for customer cameras shows which ones are left
    // out.
    EXPECT_EQ(SupportedHardware::customerCameras().size(), 29u);
    EXPECT_EQ(SupportedHardware::captureDevices().size(), 16u);
    EXPECT_EQ(SupportedHardware::protocols().size(), 7u);
    // No controller is held back from customers; only ids and order are compared, not the texts.
    EXPECT_EQ(ids(SupportedHardware::customerControllers()), ids(SupportedHardware::controllers()));
}

TEST(SupportedHardware, RawValuesParseExactly)
{
    EXPECT_EQ(Status::fromRawValue("Verified"), Status(Status::verified));
    EXPECT_EQ(Status::fromRawValue("Partial"), Status(Status::partial));
    // Parsing neither ignores case nor trims: a small first letter or a trailing blank gives
    // nullopt.
    EXPECT_EQ(Status::fromRawValue("verified"), std::nullopt);
    EXPECT_EQ(Status::fromRawValue("Verified "), std::nullopt);
    // The raw values of the routes are full phrases that cannot be derived from the constant
    // names, so each one is spelled out.
    EXPECT_EQ(CaptureRoute::fromRawValue("Needs Desktop Video"), CaptureRoute(CaptureRoute::native));
    EXPECT_EQ(CaptureRoute::fromRawValue("Needs the vendor's driver"), CaptureRoute(CaptureRoute::vendorDriver));
    EXPECT_EQ(CaptureRoute::fromRawValue("No driver needed"), CaptureRoute(CaptureRoute::driverless));
    EXPECT_EQ(CaptureRoute::fromRawValue("needs desktop video"), std::nullopt);
    // The list holds the bare constants, hence the wrapping in Status before rawValue() is called.
    for (auto status : {Status::verified, Status::expected, Status::partial})
        EXPECT_EQ(Status::fromRawValue(Status(status).rawValue()), Status(status));
    // The hash has to equal that of the raw text, which ties the hash to the wording of the value.
    EXPECT_EQ(std::hash<Status> {}(Status::expected), std::hash<std::string_view> {}("Expected"));
}

TEST(SupportedHardware, CustomerCamerasKeepOrderWithoutProprietaryHeads)
{
    const auto& all = SupportedHardware::cameras();
    // The customer list is expected to be the first 29 cameras unchanged, so the excluded heads
    // must stay together at the end of the catalogue.
    const std::vector<SupportedHardware::Device> firstTwentyNine(all.begin(), all.begin() + 29);
    EXPECT_EQ(ids(SupportedHardware::customerCameras()), ids(firstTwentyNine));
    // Covers entries 30 to 35. Each must be both proprietary and not implemented, so a head that
    // gains support can no longer stay in this tail.
    for (auto it = all.begin() + 29; it != all.end(); ++it) {
        EXPECT_EQ(it->control, "Proprietary") << it->id();
        EXPECT_FALSE(it->isImplemented) << it->id();
    }
}

TEST(SupportedHardware, CaptureGroupsComeDriverlessNativeThenVendorDriver)
{
    const auto& devices = SupportedHardware::captureDevices();
    // Takes positions counted from 1 with both ends included: slice(5, 14) runs from begin() + 4
    // up to but not including begin() + 14, which is ten devices.
    const auto slice = [&](std::size_t first, std::size_t last) {
        return ids(std::vector<SupportedHardware::CaptureDevice>(devices.begin() + first - 1, devices.begin() + last));
    };
    const auto groups = SupportedHardware::captureDevicesByRoute();
    // The groups are indexed below, so a wrong count has to stop the test first.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].route, CaptureRoute(CaptureRoute::driverless));
    // The groups do not follow the catalogue, where the native devices come first. The slices 5 to
    // 14, 1 to 4 and 15 to 16 add up to all 16 devices, so none is lost or listed twice.
    EXPECT_EQ(ids(groups[0].devices), slice(5, 14));
    EXPECT_EQ(groups[1].route, CaptureRoute(CaptureRoute::native));
    EXPECT_EQ(ids(groups[1].devices), slice(1, 4));
    EXPECT_EQ(groups[2].route, CaptureRoute(CaptureRoute::vendorDriver));
    EXPECT_EQ(ids(groups[2].devices), slice(15, 16));
}

TEST(SupportedHardware, IdsAreDistinct)
{
    std::unordered_set<std::string> seen;
    for (const auto& id : ids(SupportedHardware::captureDevices()))
        EXPECT_TRUE(seen.insert(id).second) << id;
    // These two entries share the same opening words and are told apart only by what follows.
    EXPECT_TRUE(seen.count("Any maker USB HDMI capture dongle"));
    EXPECT_TRUE(seen.count("Any maker Webcam"));
    EXPECT_EQ(SupportedHardware::cameras().front().id(), "Panasonic AW-UE150");
}

TEST(SupportedHardware, TextsAreExact)
{
    const auto& panels = SupportedHardware::controllers();
    const auto& cameras = SupportedHardware::cameras();
    const auto& capture = SupportedHardware::captureDevices();
    const auto& protocols = SupportedHardware::protocols();
    struct Case {
        const char* what;
        // Optional because a note can be absent. An absent text then fails its case as unequal
        // instead of being dereferenced.
        std::optional<std::string> actual;
        const char* expected;
    };
    // The labels count from 1 and the subscripts from 0, so "panel 22" is panels[21]. Explanations
    // are copied into a std::string to fit the optional, and the protocol rows join name and
    // description with a colon so that one comparison covers both.
    const Case cases[] = {
        {"verified explanation", std::string(Status(Status::verified).explanation()),
         "Driven against the real device."},
        {"expected explanation", std::string(Status(Status::expected).explanation()),
         "Uses a protocol Palomir implements and tests, but has not been held."},
        {"partial explanation", std::string(Status(Status::partial).explanation()), "Works with the limitation noted."},
        {"panel 1 note", panels[0].note, "Palomir answers its inquiries byte-for-byte as an AW-UE150."},
        {"panel 6 customer note", panels[5].customerNote, "Serial. Needs a USB-to-RS-422 adapter."},
        {"panel 9 control", panels[8].control, "VISCA over IP · Pelco D · Pelco P"},
        {"panel 14 note", panels[13].note,
         "Confirmed live 2026-08-17. Its own \"DVIP\" port and default protocol are Datavideo's own proprietary "
         "protocol, not VISCA — Palomir does not implement DVIP. Point it at Palomir by setting that camera slot's "
         "protocol to \"Standard VISCA\" instead (Camera page → gear icon → Network → Manual → Standard VISCA), "
         "same UDP 52381 as every other VISCA-over-IP panel here."},
        {"panel 14 customer note", panels[13].customerNote,
         "On its own network setup screen, choose \"Standard VISCA\" as the protocol, not \"DVIP\" — DVIP is "
         "Datavideo's own protocol and this app does not speak it."},
        {"panel 20 customer note", panels[19].customerNote,
         "Point it at this computer's address as though Palomir were a camera."},
        {"panel 22 id", panels[21].id(), "RGBlink MSC 100 / 200"},
        {"camera 1 video", cameras[0].video, "MJPEG and stills in Palomir · 12G-SDI · HDMI · NDI|HX · RTSP · SRT"},
        {"camera 8 note", cameras[7].note, "Needs digest authentication and a same-origin Referer; both handled."},
        {"camera 29 video", cameras[28].video, "No video of its own — the camera it carries provides it."},
        {"camera 29 customer note", cameras[28].customerNote,
         "Head only. The camera it carries is controlled separately."},
        {"camera 31 note", cameras[30].note, "Not implemented. Vinten heads use their own protocol over serial or IP."},
        {"camera 35 id", cameras[34].id(), "Mo-Sys Broadcast robotics"},
        {"capture 14 customer note", capture[13].customerNote,
         "On Linux the phone appears through a webcam app of its own, as a USB (UVC) camera."},
        {"capture 15 customer note", capture[14].customerNote,
         "Install AJA's own software first. Picture and sound only — these cannot join a Blackmagic capture group, "
         "so they are not frame-accurate with one."},
        {"capture 13 connection", capture[12].connection, "USB / built-in"},
        {"protocol 4", protocols[3].name + ": " + protocols[3].description,
         "Sony CGI: HTTP with digest authentication, for the FR7 and BRC bodies that use it."},
        {"protocol 7", protocols[6].name + ": " + protocols[6].description,
         "RTMP and RTMPS: Streaming to YouTube, Facebook, Twitch, Vimeo or any server."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, std::optional<std::string>(c.expected)) << c.what;
    // Controllers deliver no picture, so their video text has to be empty throughout.
    for (const auto& panel : panels)
        EXPECT_TRUE(panel.video.empty()) << panel.id();
    // The second panel has no note at all, which is nullopt and not an empty string.
    EXPECT_EQ(panels[1].note, std::nullopt);
    // The video text is a plain string instead, so for the first of the excluded heads "none" is
    // the empty string.
    EXPECT_EQ(cameras[29].video, "");
}

} // namespace
