// A kit's error text reaches the operator's screen; it may carry the connect address or play path
// with the stream key in it, and the key may be any text the operator saved.
// Input: [key length] then the key's bytes, then the error text.
// Property: the sentence made from any text never holds the (non-empty) key.
#include "Engines/Program/StreamErrorText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t keyLength = std::min<std::size_t>(data[0], size - 1);
    const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
    // The key also appears in the text, as it does in a play path.
    const std::string withKey = std::string(text) + "/" + std::string(key) + std::string(text);
    for (std::string_view errorText : {text, std::string_view(withKey)}) {
        const std::string sentence = palomir::StreamErrorText::describe(errorText, key);
        if (!key.empty() && sentence.find(key) != std::string::npos)
            std::abort();
    }
    return 0;
}
