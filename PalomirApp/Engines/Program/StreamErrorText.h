#pragma once

#include <string>
#include <string_view>

namespace palomir {

// The operator's sentence for a kit error of one destination. The kit's own text can carry the
// connect address or play path, and with it the stream key, so the key never leaves here: every
// occurrence is masked in whatever is shown (even in a fixed sentence that happens to hold it).
// No Qt, so the fuzz target compiles it.
class StreamErrorText {
public:
    static constexpr std::string_view kMask = "••••";

    // The message for an error text: a known cause by its RTMP status code or words, otherwise the
    // text itself. Never contains a non-empty `key`.
    static std::string describe(std::string_view errorText, std::string_view key);

    // `text` with every occurrence of `key` (overlapping ones too) masked; an empty key masks
    // nothing. Where masking still leaves the key readable (a key built from the mask's own
    // characters), only the mask, or nothing, is left.
    static std::string scrub(std::string_view text, std::string_view key);
};

} // namespace palomir
