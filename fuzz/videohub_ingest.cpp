// The router status reader over arbitrary bytes fed in chunks whose sizes come from the input:
// it must never crash, and no label list, routing table or buffer may grow past its bounds.
#include "Router/VideohubBlockReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using palomir::VideohubState;
    palomir::VideohubBlockReader reader;
    VideohubState state;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        std::size_t take = 1 + static_cast<unsigned char>(bytes.front()) % 64;
        take = std::min(take, bytes.size());
        reader.ingest(bytes.substr(0, take), state);
        bytes.remove_prefix(take);
    }
    const auto limit = static_cast<std::size_t>(VideohubState::kMaxPorts) + 1;
    if (state.inputs.size() > limit || state.outputs.size() > limit || state.routing.size() > limit)
        std::abort();
    for (auto output : state.likelyRecordOutputs())
        if (output < 0 || static_cast<std::size_t>(output) >= state.outputs.size())
            std::abort();
    return 0;
}
