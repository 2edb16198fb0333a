// A Pelco panel's TCP connection: chunks of any size, each appended to the connection's buffer,
// which never holds more than its cap and keeps at most a partial frame between reads.
#include "Panels/Pelco/PelcoPanelListener.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using palomir::PelcoPanelListener;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;
    // Each chunk is led by its length in tens of bytes, so chunks reach past the 512-byte cap.
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(std::size_t {data[at]} * 10, size - at - 1);
        const std::span<const std::uint8_t> chunk(data + at + 1, length);
        at += 1 + length;
        const auto found = PelcoPanelListener::ingest(buffer, chunk);
        if (buffer.size() >= palomir::Pelco::kMaxFrameBytes
            || found.size() > PelcoPanelListener::kMaxBufferedBytes / palomir::Pelco::kFrameBytesD)
            std::abort();
    }
    return 0;
}
