// Inquiry and identification answers as a Sony CGI camera (or anything on its address) may send
// them. Parsing never fails loudly; the focus and iris steps taken from any answer stay inside
// their ranges, and a parsed key never holds the separator it was cut at.
#include "Camera/SonyCGIInquiry.h"
#include "Camera/SonyCGITransport.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

using palomir::SonyCGIInquiry;
using palomir::SonyCGITransport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first eight bytes (when there are that many) pick the step's delta.
    double delta = 1;
    if (size >= sizeof delta) {
        std::memcpy(&delta, data, sizeof delta);
        data += sizeof delta;
        size -= sizeof delta;
    }
    std::string_view body(reinterpret_cast<const char*>(data), size);

    SonyCGIInquiry::modelName(body);
    auto settings = SonyCGIInquiry::parse(body);
    for (const auto& [key, value] : settings)
        if (key.find('&') != std::string::npos || key.find('=') != std::string::npos || value.find('&') != std::string::npos)
            std::abort();

    if (auto start = SonyCGITransport::focusStart(settings)) {
        auto target = SonyCGITransport::focusTarget(*start, delta);
        if (target < 0 || target > 0xFFFF)
            std::abort();
    }
    if (auto state = SonyCGITransport::irisState(settings)) {
        if (state->range.lower > state->range.upper)
            std::abort();
        auto position = SonyCGITransport::irisTarget(*state, delta);
        if (position < state->range.lower || position > state->range.upper)
            std::abort();
    }
    return 0;
}
