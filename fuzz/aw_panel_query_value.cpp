// Query values of request targets from the network: the first byte splits the name from the target.
#include "Panels/AW/AWPanelMessage.h"

#include <algorithm>
#include <string_view>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = std::min<std::size_t>(data[0] % 8, input.size());
    AWPanelMessage::queryValue(input.substr(0, split), input.substr(split));
    AWPanelMessage::queryValue("cmd", input);
    AWPanelMessage::requestTarget(input);
    return 0;
}
