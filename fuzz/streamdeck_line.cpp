// The Stream Deck request decoder over arbitrary bytes: it must never throw, and whatever it
// accepts carries version 1, fits the line limit and can be echoed back in a single line.
#include "Panels/StreamDeck/StreamDeckProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using palomir::StreamDeckProtocol;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto decoded = StreamDeckProtocol::decodeLine(line);
    const auto* request = std::get_if<StreamDeckProtocol::Request>(&decoded);
    if (!request)
        return 0;
    if (request->version != StreamDeckProtocol::version || size > StreamDeckProtocol::maximumLineBytes)
        std::abort();
    StreamDeckProtocol::Response echo(request->type, false);
    echo.message = request->action;
    echo.token = request->token;
    echo.transitionSeconds = request->amount;
    const std::string encoded = StreamDeckProtocol::encodeLine(echo);
    if (encoded.empty() || encoded.back() != '\n' || std::count(encoded.begin(), encoded.end(), '\n') != 1)
        std::abort();
    return 0;
}
