/*
 * Serves a built-in catalogue of controllers, cameras, capture devices and protocols, together
 * with the status and route values that describe the entries. The full lists are built on their
 * first call and returned by reference, so callers share one copy of each. The customer lists and
 * the grouping by route are derived from those lists on every call and returned by value. Small
 * helpers fill in what entries of one kind have in common, leaving the tables to state what
 * differs.
 */
#include "Models/SupportedHardware.h"

namespace palomir {

namespace {

// One row per status. The texts are views of string literals, so they can be handed out without
// copying and stay valid for the whole run.
struct HardwareStatusRow {
    // Also the key fromRawValue compares with, so rewording it means that text stored under the
    // old wording is no longer recognised.
    std::string_view rawValue;
    std::string_view explanation;
};

// Indexed by SupportedHardware::Status::Value.
constexpr std::array<HardwareStatusRow, 3> kHardwareStatusRows {{
    {"Verified", "Driven against the real device."},
    {"Expected", "Uses a protocol Palomir implements and tests, but has not been held."},
    {"Partial", "Works with the limitation noted."},
}};

// Indexed by SupportedHardware::CaptureRoute::Value.
constexpr std::array<std::string_view, 3> kCaptureRouteRawValues {"No driver needed", "Needs the vendor's driver",
                                                                  "Needs Desktop Video"};

// The order the routes are offered in: what needs nothing installed first.
constexpr std::array<SupportedHardware::CaptureRoute::Value, 3> kCaptureRouteOrder {
    SupportedHardware::CaptureRoute::driverless, SupportedHardware::CaptureRoute::native,
    SupportedHardware::CaptureRoute::vendorDriver};

// Builds a controller entry, marked as implemented. The two notes are independent: passing {} for
// the first gives an entry that has a customer note alone, as some rows below do.
SupportedHardware::Device catalogueController(std::string maker, std::string model, std::string control,
                                              SupportedHardware::Status status, std::optional<std::string> note = {},
                                              std::optional<std::string> customerNote = {})
{
    // Fields are filled by position. The empty string is the video text, which a controller has no
    // use for, and the closing true is what lets the entry through implementedEntries.
    return {std::move(maker), std::move(model), std::move(control),      "",
            status,           std::move(note),  std::move(customerNote), true};
}

// Differs from catalogueController in taking a video text. Both leave the status to the row,
// because an implemented device may still be merely expected or partial.
SupportedHardware::Device catalogueCamera(std::string maker, std::string model, std::string control, std::string video,
                                          SupportedHardware::Status status, std::optional<std::string> note = {},
                                          std::optional<std::string> customerNote = {})
{
    return {std::move(maker), std::move(model), std::move(control),      std::move(video),
            status,           std::move(note),  std::move(customerNote), true};
}

// A robotic head whose own control system Palomir does not speak.
SupportedHardware::Device catalogueProprietaryHead(std::string maker, std::string model, std::string note)
{
    // Marked false at the end, which keeps the entry out of the customer lists while it stays in
    // the full one. That is also why it takes no customer note. The partial status alone would not
    // tell it apart, since serial controllers carry that status and are implemented.
    return {std::move(maker), std::move(model), "Proprietary", "", SupportedHardware::Status::partial,
            std::move(note),  std::nullopt,     false};
}

// Copies the entries marked as implemented, in their original order. The source is left untouched
// because it is the shared static list that other callers hold references to.
std::vector<SupportedHardware::Device> implementedEntries(const std::vector<SupportedHardware::Device>& devices)
{
    std::vector<SupportedHardware::Device> kept;
    // Tests the flag and not the status, so a partial device that can be used is kept.
    for (const auto& device : devices)
        if (device.isImplemented)
            kept.push_back(device);
    return kept;
}

// Used as the customer note of the serial controllers, so that their wording stays the same.
const char* const kSerialAdapterNote = "Serial. Needs a USB-to-RS-422 adapter.";
// Ends with a separator because each use appends the list of video outputs directly to it. Without
// the trailing dot and space the first output would run into the word before it.
const char* const kMJPEGAndStills = "MJPEG and stills in Palomir · ";

} // namespace

// Turns a status text back into its value, or none when no row has that exact text. Case counts:
// "Verified" is found and "verified" is not.
std::optional<SupportedHardware::Status> SupportedHardware::Status::fromRawValue(std::string_view text)
{
    // The position of the matching row is itself the enum value, so the cast is valid as long as
    // the table has one row per value in enum order.
    for (std::size_t i = 0; i < kHardwareStatusRows.size(); ++i)
        if (kHardwareStatusRows[i].rawValue == text)
            return SupportedHardware::Status(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view SupportedHardware::Status::rawValue() const
{
    // The index is unchecked. A status added to the enum without a row here would read past the
    // end of the table.
    return kHardwareStatusRows[value_].rawValue;
}
std::string_view SupportedHardware::Status::explanation() const
{
    return kHardwareStatusRows[value_].explanation;
}

// The same search as for a status, over a table that holds plain texts because a route has no
// separate explanation.
std::optional<SupportedHardware::CaptureRoute> SupportedHardware::CaptureRoute::fromRawValue(std::string_view text)
{
    // Row position and enum value are the same number here too, so moving a text without moving
    // its enum value would make the lookup return a different route.
    for (std::size_t i = 0; i < kCaptureRouteRawValues.size(); ++i)
        if (kCaptureRouteRawValues[i] == text)
            return SupportedHardware::CaptureRoute(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view SupportedHardware::CaptureRoute::rawValue() const
{
    // Unchecked, so each route value must have its text in the table.
    return kCaptureRouteRawValues[value_];
}

// Derived from the maker and model on each call and not stored. Renaming either therefore changes
// the identifier, and two entries in one list must not share both.
std::string SupportedHardware::Device::id() const
{
    return maker + " " + model;
}

// Formed the same way as a device's, so "Any maker" and "Webcam" give "Any maker Webcam". It
// carries no mark of which list it came from.
std::string SupportedHardware::CaptureDevice::id() const
{
    return maker + " " + model;
}

// The full controller list, in table order. Every row goes through catalogueController, so all of
// them count as implemented and customerControllers currently returns the same entries.
const std::vector<SupportedHardware::Device>& SupportedHardware::controllers()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together. Later calls return the same vector, so references to it and its elements stay
    // valid until the program exits.
    static const std::vector<Device> kControllers {
        catalogueController("Panasonic", "AW-RP150", "Panasonic AW over IP", Status::verified,
                            "Palomir answers its inquiries byte-for-byte as an AW-UE150."),
        catalogueController("Panasonic", "AW-RP60", "Panasonic AW over IP", Status::expected),
        catalogueController("Panasonic", "AW-RP120", "Panasonic AW over IP", Status::expected, {},
                            "Serial models need an AW-IF400 or similar IP bridge."),
        catalogueController("Panasonic", "AW-RP50", "Panasonic AW over IP", Status::expected),
        catalogueController("Sony", "RM-IP500", "VISCA over IP", Status::expected),
        catalogueController("Sony", "RM-IP10", "VISCA serial", Status::partial, "Serial only; not yet driven.",
                            kSerialAdapterNote),
        catalogueController("PTZOptics", "IP Joystick G3", "VISCA over IP", Status::expected),
        catalogueController("PTZOptics", "SuperJoy", "VISCA over IP", Status::expected),
        catalogueController("Bolin", "KBD-1020N", "VISCA over IP · Pelco D · Pelco P", Status::expected),
        catalogueController("BZBGear", "BG-CTRL-4D", "VISCA over IP · Pelco D · Pelco P", Status::expected),
        catalogueController("Lumens", "VS-KB30", "VISCA over IP · Pelco D", Status::expected),
        catalogueController("Lumens", "VS-KB21", "VISCA over IP", Status::expected),
        catalogueController("Marshall", "VS-PTC-200", "VISCA over IP · Pelco D", Status::expected),
        catalogueController(
            "Datavideo", "RMC-300A", "VISCA over IP", Status::verified,
            "Confirmed live 2026-08-17. Its own \"DVIP\" port and default protocol are Datavideo's own "
            "proprietary protocol, not VISCA — Palomir does not implement DVIP. Point it at Palomir by setting "
            "that camera slot's protocol to \"Standard VISCA\" instead (Camera page → gear icon → Network → "
            "Manual → Standard VISCA), same UDP 52381 as every other VISCA-over-IP panel here.",
            "On its own network setup screen, choose \"Standard VISCA\" as the protocol, not \"DVIP\" — DVIP is "
            "Datavideo's own protocol and this app does not speak it."),
        catalogueController("Datavideo", "RMC-180", "VISCA serial", Status::partial, "Serial only.",
                            kSerialAdapterNote),
        catalogueController("FoMaKo", "KC608 Pro", "VISCA over IP", Status::expected),
        catalogueController("FoMaKo", "KC-Series", "VISCA over IP", Status::expected),
        catalogueController("Tenveo", "NDI Joystick Controller", "VISCA over IP", Status::expected),
        catalogueController("BirdDog", "PTZ Keyboard", "VISCA over IP", Status::expected),
        catalogueController("Skaarhoj", "PTZ Pro / Rack Fusion", "VISCA over IP", Status::expected, {},
                            "Point it at this computer's address as though Palomir were a camera."),
        catalogueController("Avonic", "CON300 / CON500", "VISCA over IP · Pelco D", Status::expected),
        catalogueController("RGBlink", "MSC 100 / 200", "VISCA over IP · Pelco D", Status::expected),
    };
    return kControllers;
}

// The full camera list, including the robotic heads that cannot be controlled. Code that offers
// devices for use should call customerCameras, which leaves those out.
const std::vector<SupportedHardware::Device>& SupportedHardware::cameras()
{
    // The lambda runs once, on the first call. It lets the rows share a few local strings, which
    // are gone again when the list has been built.
    static const std::vector<Device> kCameras = [] {
        const std::string aw = "Panasonic AW";
        const std::string visca = "VISCA over IP";
        // Separate protocols are joined into one text with a middle dot. It is a description and
        // is not split up again here.
        const std::string viscaPelco = "VISCA over IP · Pelco D";
        // Copied into a std::string so that the rows can append to it with +, which does not work
        // between a character pointer and a literal.
        const std::string stills = kMJPEGAndStills;
        return std::vector<Device> {
            catalogueCamera("Panasonic", "AW-UE150", aw, stills + "12G-SDI · HDMI · NDI|HX · RTSP · SRT",
                            Status::verified),
            catalogueCamera("Panasonic", "AW-UE100", aw, stills + "3G-SDI · HDMI · NDI|HX · RTSP · SRT",
                            Status::verified),
            catalogueCamera("Panasonic", "AW-HE130", aw, stills + "3G-SDI · HDMI · RTSP", Status::verified),
            catalogueCamera("Panasonic", "AW-HE40", aw, stills + "3G-SDI · HDMI · RTSP", Status::verified),
            catalogueCamera("Panasonic", "AW-UE160", aw, stills + "12G-SDI · HDMI · NDI · ST 2110 · SRT",
                            Status::expected),
            catalogueCamera("Panasonic", "AW-UE80 / UE50 / UE40", aw, stills + "SDI · HDMI · NDI|HX · RTSP · SRT",
                            Status::expected),
            catalogueCamera("Panasonic", "AW-HE20 / HE42", aw, stills + "SDI · HDMI · RTSP", Status::expected),
            catalogueCamera("Sony", "ILME-FR7", "Sony CGI over HTTP", "MJPEG in Palomir · 12G-SDI · HDMI · RTSP · SRT",
                            Status::verified, "Needs digest authentication and a same-origin Referer; both handled."),
            catalogueCamera("Sony", "BRC-X400 / X401", visca, "SDI · HDMI · RTSP · NDI|HX (option) · USB (X400)",
                            Status::expected),
            catalogueCamera("Sony", "BRC-AM7", visca, "12G-SDI · HDMI · RTSP · SRT · NDI|HX", Status::expected),
            catalogueCamera("Sony", "SRG-A40 / A12", visca, "SDI · HDMI · RTSP · SRT · NDI|HX · USB", Status::expected),
            catalogueCamera("Sony", "SRG-X400 / X120", visca, "SDI · HDMI · RTSP · NDI|HX (option) · USB",
                            Status::expected),
            catalogueCamera("Canon", "CR-N700", visca, "12G-SDI · HDMI · RTSP · SRT · NDI|HX", Status::expected),
            catalogueCamera("Canon", "CR-N500 / N300 / N100", visca,
                            "SDI (N500) · HDMI · RTSP · SRT · NDI|HX · USB (N100)", Status::expected),
            catalogueCamera("Canon", "CR-X500", visca, "SDI · HDMI · RTSP · SRT · NDI|HX", Status::expected),
            catalogueCamera("PTZOptics", "Move 4K / Move SE", visca, "SDI · HDMI · USB · RTSP · SRT · NDI|HX",
                            Status::expected),
            catalogueCamera("PTZOptics", "30X-SDI / 20X-SDI", visca, "SDI · HDMI · USB · RTSP · NDI|HX",
                            Status::expected),
            catalogueCamera("BirdDog", "P240 / P200 / X1", visca, "SDI · HDMI · Full NDI · RTSP", Status::expected),
            catalogueCamera("BirdDog", "MAKI Ultra", visca, "12G-SDI · HDMI · Full NDI · RTSP · SRT", Status::expected),
            catalogueCamera("Marshall", "CV730 / CV620 / CV605", viscaPelco, "SDI · HDMI · RTSP · NDI|HX · USB (some)",
                            Status::expected),
            catalogueCamera("Lumens", "VC-A71P / VC-A61P / VC-A50P", viscaPelco,
                            "SDI · HDMI · RTSP · NDI|HX · USB (some)", Status::expected),
            catalogueCamera("Bolin", "EX / VD / D Series", viscaPelco, "SDI · HDMI · RTSP · SRT · NDI|HX",
                            Status::expected),
            catalogueCamera("Datavideo", "PTC-305 / PTC-280 / PTC-140", viscaPelco, "SDI · HDMI · RTSP · SRT · NDI|HX",
                            Status::expected),
            catalogueCamera("Avonic", "CM93 / CM70 / CM40", viscaPelco, "SDI · HDMI · RTSP · SRT · NDI|HX · USB (some)",
                            Status::expected),
            catalogueCamera("AIDA", "PTZ-NDI / PTZ-X20", visca, "SDI · HDMI · Full NDI · RTSP", Status::expected),
            catalogueCamera("JVC", "KY-PZ510 / PZ400 / PZ200", visca, "SDI · HDMI · RTSP · SRT · NDI|HX · Zixi",
                            Status::expected),
            catalogueCamera("Vaddio", "RoboSHOT series", visca, "SDI · HDMI · RTSP · USB (some) · NDI|HX (some)",
                            Status::expected),
            catalogueCamera("Obsbot", "Tail Air / Tiny 2", visca,
                            "USB · RTSP · SRT · NDI|HX (Tail Air) · HDMI (Tail Air)", Status::expected),
            catalogueCamera("Datavideo", "PTR-10 / PTR-10 Mark II", visca,
                            "No video of its own — the camera it carries provides it.", Status::expected, {},
                            "Head only. The camera it carries is controlled separately."),
            catalogueProprietaryHead("Ross Video", "CamBot / Furio",
                                     "Not implemented. Ross robotics use their own control system."),
            catalogueProprietaryHead("Vinten", "Radamec robotic heads",
                                     "Not implemented. Vinten heads use their own protocol over serial or IP."),
            catalogueProprietaryHead("Telemetrics", "PT-LP / RoboEye", "Not implemented."),
            catalogueProprietaryHead("Shotoku", "TR-XT / SmartPed", "Not implemented."),
            catalogueProprietaryHead("Mark Roberts", "MRMC robotic heads",
                                     "Not implemented. MRMC heads speak their own protocol."),
            catalogueProprietaryHead("Mo-Sys", "Broadcast robotics", "Not implemented."),
        };
    }();
    return kCameras;
}

// Capture devices have their own record type: they add a connection and a driver route, and have
// neither a control protocol nor a customer note. Rows are written out directly, without a helper.
const std::vector<SupportedHardware::CaptureDevice>& SupportedHardware::captureDevices()
{
    static const std::vector<CaptureDevice> kCaptureDevices = [] {
        // The maker name shared by the first four rows. It is part of each of their identifiers,
        // so a differing spelling in one row would change that identifier.
        const std::string blackmagic = "Blackmagic Design";
        // Values go by position: maker, model, connection, route, status, note. A row without a
        // note says so with nullopt. The order of rows matters, since captureDevicesByRoute keeps
        // it inside each group.
        return std::vector<CaptureDevice> {
            {blackmagic, "DeckLink 8K Pro", "PCIe / Thunderbolt", CaptureRoute::native, Status::verified,
             "Eight inputs across two cards, frame-accurate gang start measured."},
            {blackmagic, "DeckLink range", "PCIe", CaptureRoute::native, Status::expected,
             "Duo 2, Quad 2, Studio, Mini Recorder and the rest of the family."},
            {blackmagic, "UltraStudio range", "Thunderbolt / USB", CaptureRoute::native, Status::expected,
             "Recorder 3G, Monitor and Mini models."},
            {blackmagic, "Intensity range", "PCIe / Thunderbolt", CaptureRoute::native, Status::expected, std::nullopt},
            {"Elgato", "Cam Link 4K", "USB", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"Elgato", "HD60 X / 4K X / 4K S", "USB", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"Elgato", "Game Capture Neo", "USB", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"Magewell", "USB Capture HDMI / SDI", "USB", CaptureRoute::driverless, Status::expected,
             "The whole USB Capture range, including the 4K and Plus models."},
            {"Magewell", "USB Fusion", "USB", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"AJA", "U-TAP HDMI / SDI", "USB", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"AVerMedia", "Live Gamer range", "USB", CaptureRoute::driverless, Status::expected,
             "Ultra 2.1, Bolt, Mini and the other UVC models."},
            {"Any maker", "USB HDMI capture dongle", "USB", CaptureRoute::driverless, Status::expected,
             "The inexpensive HDMI-to-USB sticks are UVC and appear like any other camera."},
            {"Any maker", "Webcam", "USB / built-in", CaptureRoute::driverless, Status::expected, std::nullopt},
            {"Apple", "iPhone as a camera", "Continuity Camera", CaptureRoute::driverless, Status::expected,
             "On Linux the phone appears through a webcam app of its own, as a USB (UVC) camera."},
            {"AJA", "KONA / Io range", "PCIe / Thunderbolt", CaptureRoute::vendorDriver, Status::expected,
             "Install AJA's own software first. Picture and sound only — these cannot join a Blackmagic capture group, "
             "so they are not frame-accurate with one."},
            {"Magewell", "Pro Capture / Eco Capture", "PCIe", CaptureRoute::vendorDriver, Status::expected,
             "Install Magewell's own driver first. Picture and sound only, not gang-locked."},
        };
    }();
    return kCaptureDevices;
}

// Describes the protocols in general terms and stands apart from the device tables.
const std::vector<SupportedHardware::Protocol>& SupportedHardware::protocols()
{
    // These names are not keys for the control text of a device. A control text such as "VISCA
    // over IP · Pelco D" has no row of that name, so looking one up in the other by equality would
    // miss.
    static const std::vector<Protocol> kProtocols {
        {"Panasonic AW", "HTTP CGI, both as a camera and as a panel Palomir answers."},
        {"VISCA over IP", "UDP 52381, as a camera and as a panel Palomir answers."},
        {"VISCA serial", "RS-232 and RS-422 through a USB adapter."},
        {"Sony CGI", "HTTP with digest authentication, for the FR7 and BRC bodies that use it."},
        {"Pelco D and Pelco P", "The CCTV protocols nearly every controller offers beside VISCA."},
        {"Blackmagic Videohub", "Router control, TCP 9990."},
        {"RTMP and RTMPS", "Streaming to YouTube, Facebook, Twitch, Vimeo or any server."},
    };
    return kProtocols;
}

// Returns a new vector on every call, so a caller may sort or change it freely, but should hold on
// to the result and not call again for each element.
std::vector<SupportedHardware::Device> SupportedHardware::customerControllers()
{
    return implementedEntries(controllers());
}
std::vector<SupportedHardware::Device> SupportedHardware::customerCameras()
{
    // Currently drops the six proprietary heads at the end of the camera list and keeps everything
    // before them.
    return implementedEntries(cameras());
}

// Sorts the capture devices into one group per route, in the order of kCaptureRouteOrder. The
// present table gives three groups, of 10, 4 and 2 devices.
std::vector<SupportedHardware::RouteGroup> SupportedHardware::captureDevicesByRoute()
{
    std::vector<RouteGroup> groups;
    // Driven by the order table and not by the devices, so a route missing from that table would
    // drop its devices from the result without any error.
    for (auto route : kCaptureRouteOrder) {
        RouteGroup group {route, {}};
        // Goes through the whole list once per route, which keeps the catalogue order within each
        // group. With three routes and sixteen devices the cost does not matter.
        for (const auto& device : captureDevices())
            if (device.route == route)
                group.devices.push_back(device);
        // A route without devices gets no group, so a caller can rely on each group having at
        // least one device. The group is moved because it is not used again in this pass.
        if (!group.devices.empty())
            groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace palomir
