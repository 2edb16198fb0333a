#pragma once

#include <string>
#include <string_view>

namespace palomir {

// Linux keeps 15 bytes of a thread's name; objects keep their full logical name for diagnostics and
// give the operating system a compact form such as "tcp46321 Stream" or "udp9910 atem".
class ThreadName {
public:
    static constexpr std::size_t kMaxBytes = 15;

    // The name cut to kMaxBytes without splitting a UTF-8 character.
    static std::string compact(std::string_view name);

    // Names the calling thread.
    static void setCurrent(std::string_view name);

    // The calling thread's name as the operating system holds it.
    static std::string current();
};

} // namespace palomir
