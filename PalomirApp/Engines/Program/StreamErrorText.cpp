/*
 * Turns a streaming error into status text by matching it against known causes, case-sensitively,
 * and passes either the cause's message or the unmatched error text through the scrubber, so that
 * the stream key is not shown.
 */
#include "Engines/Program/StreamErrorText.h"

#include <array>
#include <utility>
#include <vector>

namespace palomir {

namespace {

struct StreamErrorTextCause {
    std::array<std::string_view, 2> needles;
    std::string_view message;
};

// Searched in this order; the first hit decides.
constexpr std::array<StreamErrorTextCause, 3> kStreamErrorTextCauses {{
    {{"NetConnection.Connect.Rejected", ""}, "Rejected — check the stream key."},
    {{"NetConnection.Connect.Failed", "connectionRefused"},
     "Could not reach the server. Check the address and the firewall."},
    {{"timedOut", "Timeout"}, "Timed out reaching the server."},
}};

bool streamErrorTextContains(std::string_view text, std::string_view needle)
{
    // An empty needle pads a cause with one spelling; find would match it in any text, making the
    // first cause always win.
    return !needle.empty() && text.find(needle) != std::string_view::npos;
}

} // namespace

std::string StreamErrorText::describe(std::string_view errorText, std::string_view key)
{
    for (const auto& cause : kStreamErrorTextCauses) {
        for (auto needle : cause.needles) {
            if (streamErrorTextContains(errorText, needle))
                return scrub(cause.message, key);
        }
    }
    return scrub(errorText, key);
}

std::string StreamErrorText::scrub(std::string_view text, std::string_view key)
{
    if (key.empty() || text.find(key) == std::string_view::npos)
        return std::string(text);
    // Marks overlapping occurrences too: key "aba" in "ababa" is found at 0 and 2, covering all
    // five characters, which become one mask.
    std::vector<bool> covered(text.size(), false);
    for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1))
        std::fill(covered.begin() + static_cast<std::ptrdiff_t>(at),
                  covered.begin() + static_cast<std::ptrdiff_t>(at + key.size()), true);
    std::string masked;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (!covered[index])
            masked.push_back(text[index]);
        else if (index == 0 || !covered[index - 1])
            masked.append(kMask);
    }
    // The mask and its neighbouring characters can spell the key again; then the mask stands
    // alone, or nothing if it contains the key itself.
    if (masked.find(key) == std::string::npos)
        return masked;
    return kMask.find(key) == std::string_view::npos ? std::string(kMask) : std::string();
}

} // namespace palomir
