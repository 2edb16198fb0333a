/*
 * Checks the scan for capture cards against fake PCI trees built in a temporary folder, and then
 * the texts and lookup tables behind each card. A fake device is given as address, vendor text,
 * device text and optional driver, and the scan has to turn these into Card values. One test reads
 * the real bus of the host instead, so its result depends on the machine it runs on.
 */
#include "Models/CaptureHardware.h"
#include "TestSupport/FakePCIBus.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>


using palomir::CaptureHardware;
using Card = CaptureHardware::Card;
using Vendor = CaptureHardware::Vendor;
namespace fs = std::filesystem;

namespace {

using FakeDevice = palomir::test::FakePCIDevice;
using palomir::test::makeFakePCIBus;

// The vendor and device texts end in a newline, as sysfs attribute files do, so the parser has to
// accept that ending. A device without a driver must give a card with false and no driver name.
TEST(CaptureHardware, ScansTheBusInAddressOrder)
{
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        std::vector<Card> cards;
    };
    // In the row of bad identifiers, "0x1bdbd" needs more than 16 bits and "0xbdbd 0x1" has text
    // after the number. The last device of that row is valid and must still be found, which shows
    // that a bad entry skips one device and does not end the scan.
    const Case cases[] = {
        {"no capture vendor on the bus",
         {{"0000:00:00.0", "0x8086\n", "0x1237\n", std::nullopt}, {"0000:00:01.0", "0x1af4\n", "0x1000\n", "virtio-pci"}},
         {}},
        {"Blackmagic with its driver, AJA without",
         {{"0000:03:00.0", "0xbdbd\n", "0xa14b\n", "blackmagic_io"}, {"0000:04:00.0", "0xf1d0\n", "0xeb1d\n", std::nullopt}},
         {{Vendor::blackmagic, 0xA14B, true, "blackmagic_io"}, {Vendor::aja, 0xEB1D, false, std::nullopt}}},
        {"identifiers that are not 16-bit hexadecimal skip the device",
         {{"0000:01:00.0", "0xzz\n", "0xa14b\n", std::nullopt},
          {"0000:02:00.0", "0x1bdbd\n", "0xa14b\n", std::nullopt},
          {"0000:03:00.0", "0xbdbd\n", "\n", std::nullopt},
          {"0000:04:00.0", "0xbdbd 0x1\n", "0xa14b\n", std::nullopt},
          {"0000:05:00.0", "0x1cd7\n", "0x0001\n", std::nullopt}},
         {{Vendor::magewell, 0x0001, false, std::nullopt}}},
        {"two cards of one model appear twice, in bus order (not creation order)",
         {{"0000:0a:00.0", "0x1A0E\n", "0x0083\n", "dektec"}, {"0000:02:00.0", "0x1a0e\n", "0x0083\n", "dektec"}},
         {{Vendor::dekTec, 0x0083, true, "dektec"}, {Vendor::dekTec, 0x0083, true, "dektec"}}},
    };
    for (const auto& c : cases) {
        // A new home for each case keeps the devices of one case out of the next.
        palomir::test::TempHome home;
        EXPECT_EQ(CaptureHardware(makeFakePCIBus(home.root() / "sys", c.devices)).scan(), c.cards) << c.name;
    }
}

// A missing directory counts as an empty bus: the scan returns no cards and does not throw.
TEST(CaptureHardware, MissingBusGivesNoCards)
{
    palomir::test::TempHome home;
    EXPECT_TRUE(CaptureHardware(home.root() / "no-sysfs-here").scan().empty());
}

// Holds only on a Linux host without a card from the listed vendors; on a workstation with such a
// card it fails.
TEST(CaptureHardware, ThisMachineHasNoCaptureCard)
{
    // Without this check a host lacking the directory would pass the next line too, as a missing
    // bus also gives no cards.
    ASSERT_TRUE(fs::exists("/sys/bus/pci/devices"));
    EXPECT_EQ(CaptureHardware().scan(), std::vector<Card>{});
}

TEST(CaptureHardware, ModelsAndSummaries)
{
    struct Case {
        Card card;
        const char* model;
        const char* summary;
    };
    // The device number 0xA14B has a model name under Blackmagic but only the general text under
    // AJA, so the lookup needs vendor and device together. An unlisted Blackmagic number, 0xA11B,
    // falls back to the general text as well.
    const Case cases[] = {
        {{Vendor::blackmagic, 0xA14B, true, "blackmagic_io"}, "DeckLink 8K Pro", "DeckLink 8K Pro — driver loaded"},
        {{Vendor::blackmagic, 0xA11B, false, std::nullopt}, "Blackmagic Design capture hardware",
         "Blackmagic Design capture hardware — no driver loaded"},
        {{Vendor::aja, 0xA14B, false, std::nullopt}, "AJA Video Systems capture hardware",
         "AJA Video Systems capture hardware — no driver loaded"},
        {{Vendor::osprey, 1, true, "osprey"}, "Osprey / ViewCast capture hardware",
         "Osprey / ViewCast capture hardware — driver loaded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.card.model(), c.model);
        EXPECT_EQ(c.card.summary(), c.summary);
    }
}

TEST(CaptureHardware, VendorTable)
{
    std::vector<std::string_view> raw;
    // Both lookups must lead back to the same vendor, so two vendors may not share a raw value or
    // a PCI identifier.
    for (Vendor vendor : Vendor::allCases()) {
        raw.push_back(vendor.rawValue());
        EXPECT_EQ(Vendor::fromRawValue(vendor.rawValue()), vendor);
        EXPECT_EQ(Vendor::fromPCIID(vendor.pciID()), vendor);
        EXPECT_EQ(vendor.isSupported(), vendor == Vendor::blackmagic);
    }
    // Fixes the spelling and the order of allCases together; a vendor added there needs an entry
    // here.
    EXPECT_EQ(raw, (std::vector<std::string_view>{"blackmagic", "aja", "magewell", "dekTec", "deltacast", "datapath",
                                                  "osprey"}));
    // Raw values are case-sensitive: the stored spelling is "dekTec".
    EXPECT_EQ(Vendor::fromRawValue("DekTec"), std::nullopt);
    EXPECT_EQ(Vendor::fromRawValue(""), std::nullopt);
    EXPECT_EQ(Vendor(Vendor::deltacast).pciID(), 0x1B66);
    EXPECT_EQ(Vendor(Vendor::datapath).name(), "Datapath");
    EXPECT_EQ(Vendor(Vendor::blackmagic).name(), "Blackmagic Design");
    EXPECT_EQ(Vendor(Vendor::blackmagic).advice(), "Install Desktop Video from " +
                                                        std::string(CaptureHardware::kDeckLinkSupportAddress) +
                                                        ". Palomir picks it up on its own — no restart.");
    EXPECT_TRUE(CaptureHardware::kDeckLinkSupportAddress.starts_with("https://"));
    EXPECT_EQ(Vendor(Vendor::magewell).advice(),
              "Palomir cannot drive Magewell PCIe cards. A Magewell USB Capture dongle works with no driver at all "
              "and Palomir lists it automatically.");
    EXPECT_EQ(Vendor(Vendor::datapath).advice(), Vendor(Vendor::osprey).advice());
}

} // namespace
