#include "sim/SimAPIInformation.h"

#include <cstring>

namespace palomir::sim {

DeckLinkResult SimAPIInformation::QueryInterface(const DeckLinkIID&, void** out)
{
    if (!out)
        return kDeckLinkInvalidArgument;
    *out = nullptr;
    return kDeckLinkNoInterface;
}

std::uint32_t SimAPIInformation::Release()
{
    std::uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

DeckLinkResult SimAPIInformation::GetString(std::uint32_t id, DeckLinkString* value)
{
    if (!value)
        return kDeckLinkInvalidArgument;
    *value = nullptr;
    if (id != kAPIInformationVersion)
        return kDeckLinkNotImplemented;
    *value = strdup(kVersion);
    return *value ? kDeckLinkOK : kDeckLinkOutOfMemory;
}

} // namespace palomir::sim
