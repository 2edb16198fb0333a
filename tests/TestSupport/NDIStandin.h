#pragma once

// Header only: its users link the dynamic loader themselves.

#include <dlfcn.h>

#include <filesystem>

namespace palomir::test {

// A test switch of the stand-in NDI runtime on the process's own search list (../lib/libndi.so
// beside the executable), reached through the copy the bridge loaded: dlopen of the same file
// answers the same, already loaded, library. None while the bridge has not loaded it.
template <typename Fn>
Fn ndiStandinFunction(const char* name)
{
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "lib/libndi.so";
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<Fn>(dlsym(handle, name));
    dlclose(handle); // still loaded by the bridge
    return function;
}

} // namespace palomir::test
