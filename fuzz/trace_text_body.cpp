// Reply bodies from cameras reach trace lines through TraceText. A body is shown as it is exactly
// when it is UTF-8 (as the C library's converter judges it), else as its byte count; a quoted text
// always stays on one line.
#include "Support/TraceText.h"

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using palomir::TraceText;

namespace {

// Whether the bytes are UTF-8 of Unicode scalar values: what the C library decodes and UTF-16 can
// hold (its UTF-8 decoder alone takes code points past U+10FFFF).
bool convertsAsUTF8(std::string_view bytes)
{
    static const iconv_t converter = ::iconv_open("UTF-16LE", "UTF-8");
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in(bytes);
    std::vector<char> out(2 * bytes.size() + 16);
    char* from = in.data();
    std::size_t left = in.size();
    char* to = out.data();
    std::size_t room = out.size();
    return ::iconv(converter, &from, &left, &to, &room) != std::size_t(-1) && left == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto body = TraceText::body(bytes);
    const auto expected = convertsAsUTF8(bytes) ? std::string(bytes) : "<" + std::to_string(size) + " bytes>";
    if (body != expected)
        std::abort();
    const auto quoted = TraceText::quoted(bytes);
    if (quoted.find_first_of("\r\n") != std::string::npos || quoted.size() < 2 || quoted.front() != '"'
        || quoted.back() != '"')
        std::abort();
    return 0;
}
