/*
 * Finds the NDI shared library, resolves its entry points into one table and initialises it.
 * Callers ask for the table at each use; the first successful load publishes it through an atomic
 * flag, after which it is read without the lock. Until then a call may make an attempt, under the
 * lock and spaced by the retry interval. A failed attempt leaves no table and no open handle
 * behind.
 */
#include "NDI/NDILibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace palomir {

namespace {

std::vector<std::string> defaultSearchList()
{
    // Bare names go through the dynamic linker's own search, paths with a slash are opened as they
    // stand. The order is the preference.
    std::vector<std::string> list {"libndi.so.6", "libndi.so.5", "libndi.so", "/usr/lib/libndi.so",
                                   "/usr/local/lib/libndi.so"};
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // For /opt/app/bin/player this adds /opt/app/lib/libndi.so. When the link cannot be read, the
    // entry is left out.
    if (!error)
        list.push_back((executable.parent_path().parent_path() / "lib" / "libndi.so").string());
    return list;
}

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return slot != nullptr;
}

} // namespace

void NDILibrary::CloseLibrary::operator()(void* handle) const
{
    dlclose(handle);
}

NDILibrary::NDILibrary(std::vector<std::string> searchList, Clock clock)
    : searchList_(std::move(searchList)), clock_(std::move(clock))
{
}

NDILibrary& NDILibrary::shared()
{
    // Allocated and not deleted, so threads still running at exit find the library in place.
    static auto* instance = new NDILibrary(defaultSearchList(), [] { return std::chrono::steady_clock::now(); });
    return *instance;
}

const NDILibrary::Functions* NDILibrary::functions()
{
    // Pairs with the release store in tryLoad: a thread that sees true also sees the filled table
    // and the version text.
    if (loaded_.load(std::memory_order_acquire))
        return &functions_;
    std::lock_guard guard(lock_);
    // Looked at again under the lock, as another thread may have finished loading while this one
    // waited.
    if (loaded_ || tryLoad())
        return &functions_;
    return nullptr;
}

const char* NDILibrary::version()
{
    return functions() ? version_.c_str() : "";
}

int NDILibrary::attempts() const
{
    std::lock_guard guard(lock_);
    return attempts_;
}

bool NDILibrary::tryLoad()
{
    const auto now = clock_();
    // everAttempted_ lets the first try through whatever the clock reads. After a failure at 10 s,
    // a call at 13 s is turned away and one at 15 s tries again.
    if (everAttempted_ && now - lastAttempt_ < kRetryInterval)
        return false;
    everAttempted_ = true;
    lastAttempt_ = now;
    ++attempts_;

    for (const auto& path : searchList_) {
        handle_.reset(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL));
        if (handle_)
            break;
    }
    if (!handle_)
        return false;

    void* h = handle_.get();
    Functions& f = functions_;
    const bool complete = resolve(h, "NDIlib_initialize", f.initialize)
        && resolve(h, "NDIlib_version", f.version)
        && resolve(h, "NDIlib_find_create_v2", f.findCreate)
        && resolve(h, "NDIlib_find_destroy", f.findDestroy)
        && resolve(h, "NDIlib_find_get_current_sources", f.findGetCurrentSources)
        && resolve(h, "NDIlib_recv_create_v3", f.recvCreate)
        && resolve(h, "NDIlib_recv_destroy", f.recvDestroy)
        && resolve(h, "NDIlib_recv_capture_v2", f.recvCapture)
        && resolve(h, "NDIlib_recv_free_video_v2", f.recvFreeVideo)
        && resolve(h, "NDIlib_recv_free_audio_v2", f.recvFreeAudio)
        && resolve(h, "NDIlib_send_create", f.sendCreate)
        && resolve(h, "NDIlib_send_destroy", f.sendDestroy)
        && resolve(h, "NDIlib_send_send_video_v2", f.sendVideo)
        && resolve(h, "NDIlib_send_send_audio_v2", f.sendAudio)
        && resolve(h, "NDIlib_send_get_no_connections", f.sendGetConnections);
    // Initialises only when every function was found. On failure the table is cleared before the
    // library closes, as its pointers lead into it.
    if (!complete || !f.initialize()) {
        functions_ = {};
        handle_.reset();
        return false;
    }
    const char* text = f.version();
    version_ = text ? text : "";
    // Comes last, since readers skip the lock as soon as they see it.
    loaded_.store(true, std::memory_order_release);
    return true;
}

} // namespace palomir
