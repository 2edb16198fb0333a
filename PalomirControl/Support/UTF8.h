#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace palomir {

class UTF8 {
public:
    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or truncation).
    static bool isValid(std::string_view bytes);
    // The Unicode scalar values the bytes encode; nothing when they are not well-formed UTF-8.
    static std::optional<std::u32string> codePoints(std::string_view bytes);
    // The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
    static std::string repaired(std::string_view bytes);
};

} // namespace palomir
