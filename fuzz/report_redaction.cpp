// The problem report's text and the operator's note hold anything typed or logged. Redacting leaves
// nothing a second pass would still take for a secret, and a password written after its key word
// never survives, whatever comes before it.
#include "Report/ReportRedactor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using palomir::ReportRedactor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto once = ReportRedactor::redact(text);
    if (ReportRedactor::redact(once) != once)
        std::abort();
    constexpr const char* kPlanted = "Zq7Planted";
    if (text.find(kPlanted) == std::string::npos
        && ReportRedactor::redact(text + " password=" + kPlanted + "\n").find(kPlanted) != std::string::npos)
        std::abort();
    return 0;
}
