/*
 * Reduces the many PCM names ALSA offers to one entry per sound card. `list()` asks `cardIndex()`
 * which card a name belongs to, keeps the best-ranked name of each card, and takes the card's
 * identity from sysfs; names that lead to no card pass through as they are.
 */
#include "Engines/Capture/ALSACaptureDeviceList.h"

#include "Engines/Capture/SysfsUSBDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace palomir {

namespace {

// Lower is preferred: the plug layers convert whatever the card's own format is.
int alsaCaptureListRank(const std::string& alsaName)
{
    if (alsaName.starts_with("sysdefault:"))
        return 0;
    if (alsaName.starts_with("plughw:"))
        return 1;
    return 2;
}

} // namespace

int ALSACaptureDeviceList::cardIndex(const std::string& alsaName)
{
    const std::size_t colon = alsaName.find(':');
    if (colon == std::string::npos)
        return -1;
    std::string card = alsaName.substr(colon + 1);
    if (card.starts_with("CARD="))
        card.erase(0, 5);
    // "hw:CARD=1,DEV=0" has become "1,DEV=0" here and ends as "1"; without a comma the whole text
    // stays.
    card = card.substr(0, card.find(','));
    if (card.empty())
        return -1;
    // At most four digits are converted, so `stoi` cannot overflow.
    if (std::all_of(card.begin(), card.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::stoi(card.substr(0, 4));
    // A card given by its text id is looked up in ALSA, which knows only cards now present.
    const int index = snd_card_get_index(card.c_str());
    return index < 0 ? -1 : index;
}

std::vector<ALSACaptureDeviceList::Entry> ALSACaptureDeviceList::list(
    const std::filesystem::path& sys, const std::vector<ALSAAudioInputBackend::Input>& inputs)
{
    std::vector<Entry> entries;
    std::map<int, std::size_t> cardEntry; // card index → its entry
    for (const ALSAAudioInputBackend::Input& input : inputs) {
        const std::string name = input.description.empty() ? input.alsaName : input.description;
        const int card = cardIndex(input.alsaName);
        if (card < 0) {
            entries.push_back({{input.alsaName, name, "", false}, input.alsaName});
            continue;
        }
        if (const auto known = cardEntry.find(card); known != cardEntry.end()) {
            Entry& entry = entries[known->second];
            // "sysdefault:" (0) replaces an earlier "hw:" (2); on equal rank the first stays. Only
            // the PCM and the shown name change, so the identifier stays the card's.
            if (alsaCaptureListRank(input.alsaName) < alsaCaptureListRank(entry.alsaName)) {
                entry.alsaName = input.alsaName;
                entry.info.name = name;
            }
            continue;
        }
        const auto usb = SysfsUSBDevice::of(sys / "class" / "sound" / ("card" + std::to_string(card)));
        CaptureAudioDevice info {usb ? usb->path + ":Audio" : "card" + std::to_string(card) + ":Audio", name,
                                 usb ? usb->manufacturer : "", !usb};
        cardEntry[card] = entries.size();
        entries.push_back({std::move(info), input.alsaName});
    }
    return entries;
}

} // namespace palomir
