/*
 * Loads the capture-card backend with dlopen and forwards the free creation functions to it. The
 * first use of shared() builds the single instance, which tries the search list in order and
 * stores three entry points that stay unchanged afterwards. A missing library or symbol leaves a
 * null pointer, which the create methods turn into a null result instead of a call.
 */
#include "DeckLink/DeckLinkLibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace palomir {

DeckLinkLibrary& DeckLinkLibrary::shared()
{
    static DeckLinkLibrary instance;
    return instance;
}

std::vector<std::string> DeckLinkLibrary::searchList()
{
    std::vector<std::string> list;
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // An executable at /opt/app/bin/tool gives /opt/app/lib as the first folder. When the link
    // cannot be read, the list holds just the two fixed folders.
    if (!error)
        list.push_back((executable.parent_path().parent_path() / "lib" / kLibraryName).string());
    list.push_back(std::string("/usr/local/lib/palomir/") + kLibraryName);
    list.push_back(std::string("/usr/lib/palomir/") + kLibraryName);
    return list;
}

DeckLinkLibrary::DeckLinkLibrary()
{
    for (const auto& path : searchList()) {
        // RTLD_NOW makes a library with unresolved functions fail here, so the next path gets its
        // turn, instead of failing later at a first call.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            break;
    }
    if (!handle_)
        return;
    createIterator_ = reinterpret_cast<PalomirCreateDeckLinkIterator>(symbol("CreateDeckLinkIteratorInstance"));
    createAPIInformation_ =
        reinterpret_cast<PalomirCreateDeckLinkAPIInformation>(symbol("CreateDeckLinkAPIInformationInstance"));
    createDiscovery_ = reinterpret_cast<PalomirCreateDeckLinkDiscovery>(symbol("CreateDeckLinkDiscoveryInstance"));
}

// The backend stays mapped until exit: its threads and objects may outlive any one caller.
DeckLinkLibrary::~DeckLinkLibrary() = default;

void* DeckLinkLibrary::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

IDeckLinkIterator* DeckLinkLibrary::createIterator() const
{
    return createIterator_ ? createIterator_() : nullptr;
}

IDeckLinkAPIInformation* DeckLinkLibrary::createAPIInformation() const
{
    return createAPIInformation_ ? createAPIInformation_() : nullptr;
}

IDeckLinkDiscovery* DeckLinkLibrary::createDiscovery() const
{
    return createDiscovery_ ? createDiscovery_() : nullptr;
}

IDeckLinkIterator* CreateDeckLinkIteratorInstance()
{
    return DeckLinkLibrary::shared().createIterator();
}

IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance()
{
    return DeckLinkLibrary::shared().createAPIInformation();
}

IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance()
{
    return DeckLinkLibrary::shared().createDiscovery();
}

bool IsDeckLinkAPIPresent()
{
    // True means the library opened; an entry point may still be absent, and its create function
    // then returns null.
    return DeckLinkLibrary::shared().loaded();
}

} // namespace palomir
