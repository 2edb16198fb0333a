/*
 * Answers a version query with a fresh heap copy of a fixed text; any other identifier yields a
 * null string.
 */
#include "sim/SimAPIInformation.h"

#include <cstring>

namespace palomir::sim {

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
