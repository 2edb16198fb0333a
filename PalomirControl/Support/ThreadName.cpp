#include "Support/ThreadName.h"

#include <pthread.h>

namespace palomir {

std::string ThreadName::compact(std::string_view name)
{
    if (name.size() <= kMaxBytes)
        return std::string(name);
    std::size_t cut = kMaxBytes;
    // Step back over continuation bytes so the cut falls on a character boundary.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut));
}

void ThreadName::setCurrent(std::string_view name)
{
    pthread_setname_np(pthread_self(), compact(name).c_str());
}

std::string ThreadName::current()
{
    char buffer[kMaxBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

} // namespace palomir
