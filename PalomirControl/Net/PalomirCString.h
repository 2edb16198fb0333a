#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace palomir {

// Text into fixed-size C character arrays (the fixed text fields of media-core records) without
// ever splitting a user-perceived character.
class PalomirCString {
public:
    // Overwrites the whole storage: the text cut to size - 1 bytes, then zero bytes to the end, so
    // the result is always NUL-terminated. Empty storage is left alone.
    static void write(std::string_view text, std::span<char> storage);

    template <std::size_t N>
    static void write(std::string_view text, char (&storage)[N])
    {
        write(text, std::span<char>(storage, N));
    }

    // The longest run of whole extended grapheme clusters from the start of the text whose UTF-8
    // length is within the limit; empty for a limit below 1.
    static std::string truncate(std::string_view text, std::int64_t limitBytes);
};

} // namespace palomir
