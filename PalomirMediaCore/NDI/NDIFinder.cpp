/*
 * Keeps a copy of the NDI runtime's current source list, so that names and URLs can be read by
 * position. A refresh replaces both lists together under the mutex, and the readers look up under
 * the same mutex. Until the first refresh each position answers an empty text.
 */
#include "NDI/NDIFinder.h"

#include "NDI/NDILibrary.h"

namespace palomir {

namespace {

const char* at(const std::vector<std::string>& list, std::uint32_t index)
{
    return index < list.size() ? list[index].c_str() : "";
}

} // namespace

std::unique_ptr<NDIFinder> NDIFinder::make(NDILibrary& library)
{
    const auto* f = library.functions();
    if (!f)
        return nullptr;
    const ndi::FinderSettings settings {true, nullptr, nullptr};
    void* instance = f->findCreate(&settings);
    if (!instance)
        return nullptr;
    return std::unique_ptr<NDIFinder>(new NDIFinder(library, instance));
}

NDIFinder::NDIFinder(NDILibrary& library, void* instance) : library_(library), instance_(instance) {}

NDIFinder::~NDIFinder()
{
    // functions() cannot be none here: an instance exists only once the library has loaded, and it
    // stays loaded.
    library_.functions()->findDestroy(instance_);
}

std::uint32_t NDIFinder::refresh()
{
    std::uint32_t count = 0;
    const ndi::Source* sources = library_.functions()->findGetCurrentSources(instance_, &count);
    std::lock_guard guard(mutex_);
    names_.clear();
    urls_.clear();
    // The texts are copied because the runtime's list is its own and lasts only until it is asked
    // again.
    if (count != 0 && sources) {
        for (std::uint32_t i = 0; i < count; ++i) {
            names_.emplace_back(sources[i].name ? sources[i].name : "");
            urls_.emplace_back(sources[i].url ? sources[i].url : "");
        }
    }
    return count;
}

const char* NDIFinder::name(std::uint32_t index) const
{
    std::lock_guard guard(mutex_);
    return at(names_, index);
}

const char* NDIFinder::url(std::uint32_t index) const
{
    std::lock_guard guard(mutex_);
    return at(urls_, index);
}

} // namespace palomir
