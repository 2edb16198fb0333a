/*
 * Answers questions about the capture cards by asking the driver afresh on each call; the version
 * text is the one result kept between calls. A position is found by walking a new iterator from
 * its start, so an index keeps its meaning only while the set of devices stays the same. Driver
 * objects sit in DeckLinkRef, which releases them on each way out, and the driver's texts go
 * through cfStringToUtf8, which frees them.
 */
#include "DeckLink/DeckLinkDeviceList.h"

#include "DeckLink/DeckLinkLibrary.h"
#include "DeckLink/DeckLinkRef.h"
#include "DeckLink/DeviceNotifier.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace palomir {

namespace {

// The device at `index` in iterator order (+1), releasing every device passed over; none when the
// driver is absent or there are fewer devices.
DeckLinkRef<IDeckLink> deviceAtPosition(std::uint32_t index)
{
    DeckLinkRef<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
    if (!iterator)
        return {};
    DeckLinkRef<IDeckLink> device;
    // The bound is inclusive because the first Next gives position 0: index 2 takes three calls.
    // put() releases the device of the previous step before the next one is written.
    for (std::uint32_t step = 0; step <= index; ++step)
        if (iterator->Next(device.put()) != kDeckLinkOK || !device)
            return {};
    return device;
}

} // namespace

std::string cfStringToUtf8(DeckLinkString text, bool)
{
    if (!text)
        return {};
    char buffer[kMaxDriverText] = {};
    std::size_t length = strnlen(text, kMaxDriverText);
    // A text with no terminator in its first 512 bytes is dropped, not cut: the zeroed buffer then
    // yields an empty string. At 511 bytes it still fits with its terminator.
    if (length < kMaxDriverText)
        std::memcpy(buffer, text, length);
    std::free(const_cast<char*>(text));
    return buffer;
}

std::uint32_t deviceCount()
{
    DeckLinkRef<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
    if (!iterator)
        return 0;
    std::uint32_t count = 0;
    DeckLinkRef<IDeckLink> device;
    while (iterator->Next(device.put()) == kDeckLinkOK && device)
        ++count;
    return count;
}

std::optional<DeviceInfo> deviceAt(std::uint32_t index)
{
    DeckLinkRef<IDeckLink> device = deviceAtPosition(index);
    if (!device)
        return std::nullopt;
    DeviceInfo info;
    info.index = index;
    DeckLinkString text = nullptr;
    if (device->GetDisplayName(&text) == kDeckLinkOK)
        info.displayName = cfStringToUtf8(text);
    // cfStringToUtf8 has freed the first text, so the stale pointer is cleared before the slot is
    // handed out again.
    text = nullptr;
    if (device->GetModelName(&text) == kDeckLinkOK)
        info.modelName = cfStringToUtf8(text);
    DeckLinkRef<IDeckLinkInput> input;
    info.hasInput = device->QueryInterface(kIIDInput, input.putVoid()) == kDeckLinkOK && input;
    input.reset();
    DeckLinkRef<IDeckLinkProfileAttributes> attributes;
    if (device->QueryInterface(kIIDProfileAttributes, attributes.putVoid()) == kDeckLinkOK && attributes) {
        bool flag = false;
        std::int64_t value = 0;
        // An attribute the driver does not answer leaves its field at the default from DeviceInfo.
        if (attributes->GetFlag(kAttributeSupportsCaptureGroup, &flag) == kDeckLinkOK)
            info.supportsCaptureGroupSync = flag;
        if (attributes->GetInt(kAttributeTopologicalID, &value) == kDeckLinkOK)
            info.topologicalID = value;
        if (attributes->GetInt(kAttributeSubDeviceIndex, &value) == kDeckLinkOK)
            info.subDeviceIndex = value;
    }
    return info;
}

const char* driverVersion()
{
    static std::mutex textLock;
    static std::string cache;
    std::lock_guard lock(textLock);
    DeckLinkRef<IDeckLinkAPIInformation> information(CreateDeckLinkAPIInformationInstance());
    if (information) {
        DeckLinkString text = nullptr;
        // A failed query keeps the text of an earlier successful one.
        if (information->GetString(kAPIInformationVersion, &text) == kDeckLinkOK)
            cache = cfStringToUtf8(text);
    }
    return cache.c_str();
}

bool driverPresent()
{
    DeckLinkRef<IDeckLinkIterator> iterator(CreateDeckLinkIteratorInstance());
    // A backend that loaded but gives no iterator still counts as present.
    return iterator ? true : IsDeckLinkAPIPresent();
}

bool watchDevices(void (*callback)(void*), void* context)
{
    return DeviceNotifier::shared().install(callback, context);
}

} // namespace palomir
