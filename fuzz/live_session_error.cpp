// What an RTMP server and FFmpeg say when a publish fails, made into the sentence the operator reads.
// The lines reach the mapping already scrubbed of the stream key, and the sentence must not bring
// the key back, whatever the server's text.
// Input: [result: 4 bytes][key length][key…] then FFmpeg's error lines, one per line of the input.
#include "FuzzScratch.h"
#include "Live/FFmpegLog.h"
#include "Live/LiveSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using palomir::FFmpegLog;

// A key that begins and ends with a byte none of the mapping's own texts holds, and holds no byte
// of the mask, can only appear in a sentence through the server's text.
bool traceable(std::string_view key)
{
    auto marker = [](char c) { return c >= 0x01 && c <= 0x08; };
    return !key.empty() && marker(key.front()) && marker(key.back())
        && key.find_first_of(FFmpegLog::kMask) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Each failure is noted in the diagnostics log, kept in the run's own folder.
    palomir::fuzz::scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t result = 0;
    if (size < sizeof result + 1)
        return 0;
    std::memcpy(&result, data, sizeof result);
    const std::size_t keyLength = std::min<std::size_t>(data[sizeof result], size - sizeof result - 1);
    const char* text = reinterpret_cast<const char*>(data + sizeof result + 1);
    const std::string key(text, keyLength);
    const std::string_view rest(text + keyLength, size - sizeof result - 1 - keyLength);

    FFmpegLog::addSecret(key);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= rest.size()) {
        const auto end = std::min(rest.find('\n', at), rest.size());
        lines.push_back(FFmpegLog::scrub(rest.substr(at, end - at)));
        at = end + 1;
    }
    // Every line stands for an error line and for a logged step alike.
    const std::string sentence = palomir::LiveSession::describe(result, lines, lines);
    FFmpegLog::removeSecret(key);

    if (sentence.empty() || (traceable(key) && sentence.find(key) != std::string::npos))
        std::abort();
    palomir::fuzz::writeDiagnostics();
    return 0;
}
