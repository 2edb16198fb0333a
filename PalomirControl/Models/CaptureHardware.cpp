/*
 * Finds known capture cards by walking the PCI device folders in sysfs and matching vendor numbers
 * against one constant table. scan lists and sorts the folders, reads two small identifier files
 * per device, resolves the vendor and then looks for a bound driver. A Vendor is just an index
 * into the table, so its name, number and advice come from the same row. A device whose
 * identifiers cannot be read is dropped instead of raising an error.
 */
#include "Models/CaptureHardware.h"

#include "Support/ASCIIText.h"
#include "Support/FileUtil.h"

#include <algorithm>
#include <system_error>

namespace palomir {

namespace {

struct CaptureHardwareVendorRow {
    std::string_view rawValue;
    std::uint16_t pciID;
    std::string_view name;
    std::string_view advice;
};

// The pieces joined into one string_view at compile time, for the table below.
template <const std::string_view&... Parts>
struct CaptureHardwareJoined {
    // Copies the parts one after another into an array sized to their total; the comma fold keeps
    // them in argument order. No terminating zero is added, so value below has to carry the
    // explicit size.
    static constexpr auto characters = [] {
        std::array<char, (Parts.size() + ...)> joined {};
        auto next = joined.begin();
        ((next = std::copy(Parts.begin(), Parts.end(), next)), ...);
        return joined;
    }();
    static constexpr std::string_view value {characters.data(), characters.size()};
};

constexpr std::string_view kCaptureHardwareInstallFrom = "Install Desktop Video from ";
constexpr std::string_view kCaptureHardwareInstallClosing = ". Palomir picks it up on its own — no restart.";
constexpr std::string_view kCaptureHardwareBlackmagicAdvice =
    CaptureHardwareJoined<kCaptureHardwareInstallFrom, CaptureHardware::kDeckLinkSupportAddress,
                          kCaptureHardwareInstallClosing>::value;

constexpr std::string_view kCaptureHardwareUSBAdvice =
    "Palomir cannot drive this card. Any USB capture device — Elgato, Magewell, AJA U-TAP, AVerMedia — works "
    "with no driver and is listed automatically.";

// Indexed by CaptureHardware::Vendor::Value.
constexpr std::array<CaptureHardwareVendorRow, 7> kCaptureHardwareVendors{{
    {"blackmagic", 0xBDBD, "Blackmagic Design", kCaptureHardwareBlackmagicAdvice},
    {"aja", 0xF1D0, "AJA Video Systems",
     "Palomir cannot drive AJA PCIe cards. An AJA U-TAP on USB works with no driver at all and Palomir lists it "
     "automatically."},
    {"magewell", 0x1CD7, "Magewell",
     "Palomir cannot drive Magewell PCIe cards. A Magewell USB Capture dongle works with no driver at all and "
     "Palomir lists it automatically."},
    {"dekTec", 0x1A0E, "DekTec", kCaptureHardwareUSBAdvice},
    {"deltacast", 0x1B66, "DELTACAST", kCaptureHardwareUSBAdvice},
    {"datapath", 0xDADA, "Datapath", kCaptureHardwareUSBAdvice},
    {"osprey", 0x1576, "Osprey / ViewCast", kCaptureHardwareUSBAdvice},
}};

// A sysfs identifier file holds one line such as "0xbdbd".
constexpr std::uint64_t kCaptureHardwareIDFileBytes = 64;

// Turns sysfs text into a number: "0xbdbd" with its line end is trimmed, loses the "0x" and is
// parsed in base 16 to 48573. None when the file cannot be read or the text does not parse.
std::optional<std::uint16_t> captureHardwareReadID(const std::filesystem::path& file)
{
    auto text = FileUtil::readFile(file, kCaptureHardwareIDFileBytes);
    if (!text)
        return std::nullopt;
    std::string_view digits = ASCIIText::trimmed(*text);
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    return ASCIIText::digits<std::uint16_t>(digits, 16);
}

// The name of the driver bound to the device: its "driver" link points into the driver's folder.
std::optional<std::string> captureHardwareDriverName(const std::filesystem::path& device)
{
    std::error_code error;
    // Reads the link's own text without following it. A target ending in "drivers/foo" gives
    // "foo"; a device with no driver bound has no such link, so an error here is an ordinary
    // answer.
    auto target = std::filesystem::read_symlink(device / "driver", error);
    if (error)
        return std::nullopt;
    auto name = target.filename().string();
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

const std::array<CaptureHardware::Vendor, 7>& CaptureHardware::Vendor::allCases()
{
    // Both lookups below walk this array, so a vendor left out here would never be recognised,
    // even with a row in the table.
    static const std::array<Vendor, 7> cases{blackmagic, aja, magewell, dekTec, deltacast, datapath, osprey};
    return cases;
}

std::optional<CaptureHardware::Vendor> CaptureHardware::Vendor::fromRawValue(std::string_view text)
{
    for (Vendor vendor : allCases())
        if (vendor.rawValue() == text)
            return vendor;
    return std::nullopt;
}

std::optional<CaptureHardware::Vendor> CaptureHardware::Vendor::fromPCIID(std::uint16_t pciID)
{
    for (Vendor vendor : allCases())
        if (vendor.pciID() == pciID)
            return vendor;
    return std::nullopt;
}

std::string_view CaptureHardware::Vendor::rawValue() const
{
    // The enum value is the row number: aja is 1 and reads the second row. A vendor inserted into
    // the enum needs its row at the same position, or the accessors would return another vendor's
    // data.
    return kCaptureHardwareVendors[value_].rawValue;
}

std::uint16_t CaptureHardware::Vendor::pciID() const
{
    return kCaptureHardwareVendors[value_].pciID;
}

std::string_view CaptureHardware::Vendor::name() const
{
    return kCaptureHardwareVendors[value_].name;
}

std::string_view CaptureHardware::Vendor::advice() const
{
    return kCaptureHardwareVendors[value_].advice;
}

std::string CaptureHardware::Card::model() const
{
    constexpr std::uint16_t kDeckLink8KPro = 0xA14B;
    // The vendor is compared as well because PCI device numbers are assigned by each vendor and
    // can repeat between them.
    if (vendor == Vendor::blackmagic && deviceID == kDeckLink8KPro)
        return "DeckLink 8K Pro";
    return std::string(vendor.name()) + " capture hardware";
}

std::string CaptureHardware::Card::summary() const
{
    return model() + (hasDriver ? " — driver loaded" : " — no driver loaded");
}

CaptureHardware::CaptureHardware(std::filesystem::path sysfsRoot) : root_(std::move(sysfsRoot)) {}

std::vector<CaptureHardware::Card> CaptureHardware::scan() const
{
    std::error_code error;
    std::filesystem::directory_iterator entries(root_ / "bus" / "pci" / "devices", error);
    if (error)
        return {};
    std::vector<std::filesystem::path> devices;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return {};
        devices.push_back(it->path());
    }
    // Directory order is arbitrary; PCI addresses ("0000:01:00.0") sort in bus order.
    std::sort(devices.begin(), devices.end());

    std::vector<Card> cards;
    for (const auto& device : devices) {
        auto vendorID = captureHardwareReadID(device / "vendor");
        auto deviceID = captureHardwareReadID(device / "device");
        if (!vendorID || !deviceID)
            continue;
        // Devices from vendors outside the table end here, before their driver link is read.
        auto vendor = Vendor::fromPCIID(*vendorID);
        if (!vendor)
            continue;
        auto driver = captureHardwareDriverName(device);
        // hasDriver and driverName come from the same optional, so they agree: a card without a
        // driver gets false and no name.
        cards.push_back(Card{*vendor, *deviceID, driver.has_value(), std::move(driver)});
    }
    return cards;
}

} // namespace palomir
