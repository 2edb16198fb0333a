#include "Support/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace palomir {

namespace {

// EVP_EncodeBlock takes an int length; whole groups of three keep the pieces joinable.
constexpr std::size_t kPieceBytes = 3 * (1 << 20);

} // namespace

std::string Base64::encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kPieceBytes);
        const std::size_t start = text.size();
        text.resize(start + (take + 2) / 3 * 4 + 1); // EVP_EncodeBlock writes a closing NUL
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + start), bytes.data(),
                                            static_cast<int>(take));
        text.resize(start + static_cast<std::size_t>(std::max(written, 0)));
        bytes = bytes.subspan(take);
    }
    return text;
}

} // namespace palomir
