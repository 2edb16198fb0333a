#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Professional capture cards on the PCI bus, recognised by their vendor identifier alone and
// independently of any capture driver: whether a card is fitted at all (the DeckLink watch wakes
// up for a Blackmagic one) and whether one is fitted that Palomir cannot record from, so the
// operator can be told what to do. The bus is read from sysfs.
class CaptureHardware {
public:
    class Vendor {
    public:
        enum Value : std::uint8_t { blackmagic, aja, magewell, dekTec, deltacast, datapath, osprey };

        constexpr Vendor(Value value) : value_(value) {}

        // In declaration order.
        static const std::array<Vendor, 7>& allCases();
        // Exactly one of the case names (case-sensitive), else none.
        static std::optional<Vendor> fromRawValue(std::string_view text);
        // The vendor with that PCI vendor identifier, else none.
        static std::optional<Vendor> fromPCIID(std::uint16_t pciID);

        std::string_view rawValue() const;
        std::uint16_t pciID() const;
        std::string_view name() const;
        // Palomir records only from Blackmagic cards (through the DeckLink driver); the others are
        // recognised only to explain them.
        bool isSupported() const { return value_ == blackmagic; }
        // What the operator should do about a card of this vendor.
        std::string_view advice() const;

        constexpr Value value() const { return value_; }
        friend constexpr bool operator==(Vendor, Vendor) = default;

    private:
        Value value_;
    };

    struct Card {
        Vendor vendor;
        std::uint16_t deviceID = 0;
        bool hasDriver = false;
        std::optional<std::string> driverName; // the bound driver's name, none without one

        // "DeckLink 8K Pro" for that Blackmagic card, else "<vendor name> capture hardware".
        std::string model() const;
        // The model followed by " — driver loaded" or " — no driver loaded".
        std::string summary() const;

        friend bool operator==(const Card&, const Card&) = default;
    };

    static constexpr const char* kSysfsRoot = "/sys";
    // Where Desktop Video, the DeckLink driver, is downloaded; every advice to install it names it.
    static constexpr std::string_view kDeckLinkSupportAddress =
        "https://www.blackmagicdesign.com/support/family/capture-and-playback";

    // `sysfsRoot` is where sysfs is mounted; tests point it at a fake tree.
    explicit CaptureHardware(std::filesystem::path sysfsRoot = kSysfsRoot);

    // The listed vendors' PCI devices, in the bus's order (by PCI address). A device whose vendor
    // or device file does not read as a 16-bit hexadecimal number is skipped; a bus that cannot be
    // listed gives an empty list. Blocks while it reads the files, so callers run it off the main
    // thread. Never throws.
    std::vector<Card> scan() const;

private:
    std::filesystem::path root_;
};

} // namespace palomir
