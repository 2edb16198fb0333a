/*
 * Builds the advice texts for the input panel in two steps. facts() copies what the device watch,
 * the camera hub and the NDI name list show at that moment into a plain struct, and lines() turns
 * that struct into text without touching any device. The order in which lines() appends is the
 * order of the result: scanning, cards, driver, cameras, closing line.
 */
#include "Core/InputAdvice.h"

#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"

#include <algorithm>

namespace palomir {

namespace {

using Vendor = CaptureHardware::Vendor;

// Two passes put the cards without a driver ahead of those that have one. A Blackmagic card with
// its driver loaded gets no line here.
void inputAdviceAddCardLines(const InputAdvice::Facts& facts, std::vector<std::string>& lines)
{
    for (const auto& card : facts.cards)
        if (!card.hasDriver)
            lines.push_back(card.model() + " is fitted to this computer but no driver is loaded for it. " +
                            std::string(card.vendor.advice()));
    for (const auto& card : facts.cards)
        if (card.hasDriver && card.vendor != Vendor::blackmagic)
            lines.push_back(card.model() + " is fitted and its driver is loaded, but Palomir cannot record from it. " +
                            std::string(card.vendor.advice()));
}

void inputAdviceAddDriverLine(const InputAdvice::Facts& facts, std::vector<std::string>& lines)
{
    // A running driver that reports devices needs no advice, so only the case without hardware
    // adds a line.
    if (facts.driverPresent) {
        if (!facts.hasDeckLinkDevices)
            lines.push_back("Blackmagic: Desktop Video " +
                            (facts.driverVersion.empty() ? std::string("installed") : facts.driverVersion) +
                            " is running but reports no hardware. Check the device is powered and connected — "
                            "Palomir will list it the moment it appears.");
        return;
    }
    // A fitted Blackmagic card without a driver already has its line from the card pass, so the
    // general install line is left out.
    const bool blackmagicFitted = std::any_of(facts.cards.begin(), facts.cards.end(),
                                              [](const auto& card) { return card.vendor == Vendor::blackmagic; });
    if (!blackmagicFitted)
        lines.push_back("Blackmagic: Desktop Video is not installed, so no DeckLink or UltraStudio hardware can be "
                        "used. Install it from " +
                        std::string(CaptureHardware::kDeckLinkSupportAddress) +
                        " — Palomir picks it up without a restart.");
}

} // namespace

InputAdvice::Facts InputAdvice::facts(const DeckLinkWatch& watch, const CameraCaptureHub& hub,
                                      const std::vector<std::string>& ndiNames)
{
    Facts facts;
    facts.deckLinkScanned = watch.hasCompletedFirstScan();
    facts.camerasScanned = hub.hasCompletedFirstScan();
    facts.cards = watch.cards();
    facts.driverPresent = watch.driverPresent();
    facts.driverVersion = watch.driverVersion();
    facts.hasDeckLinkDevices = !watch.devices().empty();
    facts.camerasEmptyReason = hub.emptyReason();
    facts.hasNDISources = !ndiNames.empty();
    return facts;
}

std::vector<std::string> InputAdvice::lines(const Facts& facts)
{
    std::vector<std::string> lines;
    // Either first scan still being open counts as scanning.
    const bool scanning = !(facts.deckLinkScanned && facts.camerasScanned);
    if (scanning)
        lines.emplace_back(kScanning);
    inputAdviceAddCardLines(facts, lines);
    inputAdviceAddDriverLine(facts, lines);
    if (facts.camerasScanned && facts.camerasEmptyReason)
        lines.push_back("Cameras: " + *facts.camerasEmptyReason);
    // While a scan runs, the scanning line already says that sources may still appear, so the NDI
    // line waits.
    if (!facts.hasNDISources && !scanning)
        lines.emplace_back(kNoNDISources);
    else if (lines.empty())
        lines.emplace_back(kNothingFound);
    return lines;
}

} // namespace palomir
