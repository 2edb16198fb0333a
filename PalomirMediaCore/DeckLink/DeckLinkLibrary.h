#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <string>
#include <vector>

namespace palomir {

// The capture-card backend, loaded once per process from a fixed search list. When no backend is
// found the entry points answer none, which is how "driver not installed" reaches the callers.
class DeckLinkLibrary {
public:
    static constexpr const char* kLibraryName = "libpalomir_decklink_sim.so";

    static DeckLinkLibrary& shared();

    // Where the backend is looked for, in order: beside the executable's folder in ../lib, then the
    // system's Palomir library folders.
    static std::vector<std::string> searchList();

    bool loaded() const { return handle_ != nullptr; }
    // A symbol of the loaded backend, or none.
    void* symbol(const char* name) const;

    IDeckLinkIterator* createIterator() const;
    IDeckLinkAPIInformation* createAPIInformation() const;
    IDeckLinkDiscovery* createDiscovery() const;

private:
    DeckLinkLibrary();
    ~DeckLinkLibrary();
    DeckLinkLibrary(const DeckLinkLibrary&) = delete;
    DeckLinkLibrary& operator=(const DeckLinkLibrary&) = delete;

    void* handle_ = nullptr;
    PalomirCreateDeckLinkIterator createIterator_ = nullptr;
    PalomirCreateDeckLinkAPIInformation createAPIInformation_ = nullptr;
    PalomirCreateDeckLinkDiscovery createDiscovery_ = nullptr;
};

// The backend's entry points, as the callers name them.
IDeckLinkIterator* CreateDeckLinkIteratorInstance();
IDeckLinkAPIInformation* CreateDeckLinkAPIInformationInstance();
IDeckLinkDiscovery* CreateDeckLinkDiscoveryInstance();
bool IsDeckLinkAPIPresent();

} // namespace palomir
