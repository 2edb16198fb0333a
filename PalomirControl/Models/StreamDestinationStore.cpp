/*
 * Loads and saves the destination list through the shared JSON list handling. Loading reports
 * trouble as an empty list, while saving throws, with a different sentence for each stage that can
 * fail.
 */
#include "Models/StreamDestinationStore.h"

#include "Models/ModelListFile.h"
#include "Support/FileUtil.h"

#include <stdexcept>

namespace palomir {

StreamDestinationStore StreamDestinationStore::resolved()
{
    return StreamDestinationStore(ModelListFile::resolved(kFileName));
}

std::string StreamDestinationStore::encode(const std::vector<StreamDestination>& destinations)
{
    return ModelListFile::encode(destinations);
}

std::optional<std::vector<StreamDestination>> StreamDestinationStore::decode(std::string_view text)
{
    return ModelListFile::decode<StreamDestination>(text);
}

std::vector<StreamDestination> StreamDestinationStore::load() const
{
    return ModelListFile::load<StreamDestination>(url_);
}

void StreamDestinationStore::save(const std::vector<StreamDestination>& destinations) const
{
    // Has to come first: with an empty path the damage check finds no file size, reports nothing
    // to keep and would let the save go on.
    if (url_.empty())
        throw std::runtime_error("There is no folder for the destination list.");
    // A damaged list that cannot be kept aside is left in place rather than lost.
    if (!ModelListFile::keepIfDamaged<StreamDestination>(url_))
        throw std::runtime_error("The unreadable destination list could not be kept aside, so it was left unchanged.");
    // Reached only once the old contents are known to decode, be absent or empty, or have been
    // copied.
    if (!FileUtil::atomicWrite(url_, encode(destinations)))
        throw std::runtime_error("The destination list could not be saved.");
}

} // namespace palomir
