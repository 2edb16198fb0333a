// The network address a remote NDI sender publishes for its source, as the source list reads its
// host: both readings take any text and give a part of it.
#include "Engines/Capture/NDISourceURL.h"

#include <cstdlib>
#include <string_view>

using palomir::NDISourceURL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::string host = NDISourceURL::host(url);
    if (url.find(host) == std::string_view::npos)
        std::abort();
    if (auto piece = NDISourceURL::firstPiece(url)) {
        if (piece->empty() || piece->find(':') != std::string::npos || url.find(*piece) == std::string_view::npos)
            std::abort();
    } else if (url.find_first_not_of(':') != std::string_view::npos) {
        std::abort();
    }
    return 0;
}
