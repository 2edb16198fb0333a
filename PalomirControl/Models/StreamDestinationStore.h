#pragma once

#include "Models/StreamDestination.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The operator's stream destinations as one JSON array in `destinations.json`, in the operator's
// order, pretty-printed with sorted keys. Holds nothing but the file's path; the caller
// serialises its own use. Stream keys are never written here.
class StreamDestinationStore {
public:
    static constexpr const char* kFileName = "destinations.json";

    explicit StreamDestinationStore(std::filesystem::path url) : url_(std::move(url)) {}

    // The store of the file in the application's model folder (made with its parents; the
    // per-user fallback folder when it cannot be). Never fails.
    static StreamDestinationStore resolved();

    const std::filesystem::path& url() const { return url_; }

    // The stored list; empty when the file is missing, unreadable or any record fails to decode.
    // Never fails and never touches the file.
    std::vector<StreamDestination> load() const;

    // Replaces the file atomically with the list. A file that is there but does not decode is
    // first copied aside once (destinations.unreadable-<yyyyMMdd-HHmmss>.json), so the list an
    // empty load gave never silently costs the operator the damaged one. Throws
    // std::runtime_error with a sentence when the list cannot be written or the damaged file
    // cannot be kept; the old file then stays as it was.
    void save(const std::vector<StreamDestination>& destinations) const;

    // The file's text form, and back (all or nothing; never throws).
    static std::string encode(const std::vector<StreamDestination>& destinations);
    static std::optional<std::vector<StreamDestination>> decode(std::string_view text);

private:
    std::filesystem::path url_;
};

} // namespace palomir
