#pragma once

#include <string_view>

namespace palomir {

class UTF8 {
public:
    // True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or truncation).
    static bool isValid(std::string_view bytes);
};

} // namespace palomir
