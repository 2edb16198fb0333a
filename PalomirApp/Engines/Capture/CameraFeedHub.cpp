/*
 * Keeps one picture feed per camera in a map, with a count of viewers for each tier. Retaining or
 * releasing changes a count, and the feed is then replaced if the highest tier still wanted
 * differs from the one it runs at. A feed is created, recorded in its entry and only then started.
 * The generation number ties a viewer to one entry, so a late release cannot touch a newer entry
 * for the same camera.
 */
#include "Engines/Capture/CameraFeedHub.h"

#include "Engines/FlatPixelBuffer.h"
#include "Net/HTTPClient.h"

#include <algorithm>
#include <utility>

namespace palomir {

namespace {

// Counts that fell to zero stay in the map and are skipped: thumbnail 2 with full 0 gives
// thumbnail. None means the last viewer has gone.
std::optional<CameraFeedHub::Tier> cameraFeedHubRequiredTier(const CameraFeedHub::Entry& entry)
{
    std::optional<CameraFeedHub::Tier> required;
    for (const auto& [tier, count] : entry.viewers)
        if (count > 0 && (!required || tier > *required))
            required = tier;
    return required;
}

// Borrows the string's storage, so the text must outlive the call that receives the pointer.
const char* cameraFeedHubText(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

} // namespace

CameraFeedHub::CameraFeedHub(CameraFeedFunctions functions, CredentialLookup credentials)
    : functions_(std::move(functions)), credentials_(std::move(credentials))
{
}

CameraFeedHub::~CameraFeedHub()
{
    shutDown();
}

double CameraFeedHub::framesPerSecond(Tier tier, std::size_t feedsHeld)
{
    if (tier == Tier::full)
        return 25;
    if (feedsHeld < 4)
        return 2;
    // Holding 4 feeds gives 12/5 = 2.4, capped at 2; 7 gives 1.5; from 23 on it stays at 0.5.
    return std::clamp(12.0 / double(feedsHeld + 1), 0.5, 2.0);
}

CameraFeedHub::Token CameraFeedHub::retain(const Camera& camera, Tier tier)
{
    if (auto found = entries_.find(camera.id); found != entries_.end()) {
        ++found->second.viewers[tier];
        reconcile(camera, found->second);
        return found->second.generation;
    }
    auto* handle = open(camera, tier);
    if (!handle)
        return kNoFeed;
    // Incremented before use, so the first token is 1 and none equals kNoFeed.
    Entry entry {handle, tier, {{tier, 1}}, ++lastGeneration_};
    entries_.emplace(camera.id, entry);
    functions_.start(handle);
    return entry.generation;
}

void CameraFeedHub::release(const Camera& camera, Tier tier, Token token)
{
    auto found = entries_.find(camera.id);
    if (found == entries_.end() || found->second.generation != token)
        return;
    auto& entry = found->second;
    // The tier must be the one this viewer retained at, because counts are kept per tier.
    --entry.viewers[tier];
    if (!cameraFeedHubRequiredTier(entry)) {
        auto* handle = entry.handle;
        entries_.erase(found);
        functions_.release(handle);
        return;
    }
    reconcile(camera, entry);
}

bool CameraFeedHub::isCurrent(const UUID& cameraID, Token token) const
{
    auto found = entries_.find(cameraID);
    return found != entries_.end() && found->second.generation == token;
}

void CameraFeedHub::forget(const UUID& cameraID)
{
    auto found = entries_.find(cameraID);
    if (found == entries_.end())
        return;
    auto* handle = found->second.handle;
    entries_.erase(found);
    functions_.release(handle);
}

void CameraFeedHub::shutDown()
{
    // Emptying the map first lets the destructor run this again without releasing a handle twice.
    auto entries = std::exchange(entries_, {});
    for (auto& [id, entry] : entries)
        functions_.release(entry.handle);
}

CameraFeedStatus CameraFeedHub::status(const UUID& cameraID) const
{
    auto found = entries_.find(cameraID);
    if (found == entries_.end())
        return {};
    auto* handle = found->second.handle;
    const char* detail = functions_.lastError(handle);
    return {functions_.state(handle), functions_.framesDecoded(handle), detail ? detail : ""};
}

PixelBufferRef CameraFeedHub::latestPicture(const UUID& cameraID) const
{
    auto found = entries_.find(cameraID);
    if (found == entries_.end())
        return {};
    return adoptFlatPixelBuffer(functions_.copyFrame(found->second.handle));
}

void CameraFeedHub::reconcile(const Camera& camera, Entry& entry)
{
    auto required = cameraFeedHubRequiredTier(entry);
    if (!required || *required == entry.tier)
        return;
    // The new feed is opened before the old one is released, so a failure leaves the old feed and
    // tier in place.
    auto* handle = open(camera, *required);
    if (!handle)
        return;
    functions_.release(std::exchange(entry.handle, handle));
    entry.tier = *required;
    functions_.start(handle);
}

PalomirCameraFeedHandle* CameraFeedHub::open(const Camera& camera, Tier tier)
{
    auto credential = credentials_(camera.id);
    std::optional<std::string> user, password;
    if (credential) {
        user = credential->username;
        password = credential->password;
    }
    const bool full = tier == Tier::full;
    const std::int64_t port = camera.resolvedPort();
    if (!HTTPClient::cameraOrigin(camera.host, port))
        return nullptr;
    const std::int32_t vendor = camera.protocolKind == CameraProtocol::sonyCGI ? 1 : 0;
    // The rate is fixed here; feeds already open keep theirs when the number held changes.
    return functions_.create(camera.host.c_str(), std::uint16_t(port), cameraFeedHubText(user), cameraFeedHubText(password),
                             full ? 1280 : 640, full ? 720 : 360, framesPerSecond(tier, entries_.size()), vendor);
}

} // namespace palomir
