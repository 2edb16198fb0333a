#include "Net/PalomirCString.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace palomir {

namespace {

// The last grapheme-cluster boundary at or before `limit`, in UTF-8 byte offsets; 0 when ICU
// cannot say (dropping everything never splits a character).
std::size_t lastBoundaryWithin(std::string_view text, std::size_t limit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&::utext_close)> utext(
        ::utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), &::utext_close);
    std::unique_ptr<UBreakIterator, decltype(&::ubrk_close)> breaks(
        ::ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &::ubrk_close);
    if (U_FAILURE(status))
        return 0;
    ::ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status))
        return 0;
    // UTF-8 UText indexes are byte offsets. preceding(limit + 1) is the last boundary <= limit.
    const auto offset = static_cast<std::int32_t>(std::min<std::size_t>(limit + 1, INT32_MAX));
    const std::int32_t boundary = ::ubrk_preceding(breaks.get(), offset);
    return boundary == UBRK_DONE ? 0 : static_cast<std::size_t>(boundary);
}

} // namespace

void PalomirCString::write(std::string_view text, std::span<char> storage)
{
    if (storage.empty())
        return;
    const std::string cut = truncate(text, static_cast<std::int64_t>(storage.size()) - 1);
    std::fill(storage.begin(), storage.end(), '\0');
    std::memcpy(storage.data(), cut.data(), cut.size());
}

std::string PalomirCString::truncate(std::string_view text, std::int64_t limitBytes)
{
    if (limitBytes < 1)
        return {};
    if (text.size() <= static_cast<std::uint64_t>(limitBytes))
        return std::string(text);
    return std::string(text.substr(0, lastBoundaryWithin(text, static_cast<std::size_t>(limitBytes))));
}

} // namespace palomir
