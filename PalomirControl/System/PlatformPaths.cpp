#include "System/PlatformPaths.h"

#include "Support/FileUtil.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace palomir {

namespace {

constexpr const char* kFolder = "Palomir";

// A private folder: made 0700 when missing; refused when it is a symlink, not a folder or owned by
// another user.
bool privateDirectory(const std::filesystem::path& path)
{
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

std::filesystem::path PlatformPaths::home()
{
    if (const char* value = std::getenv("HOME"); value && *value)
        return value;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::filesystem::path PlatformPaths::xdgBase(const char* variable, const char* fallbackUnderHome)
{
    // The XDG rules ignore relative values.
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return home() / fallbackUnderHome;
}

std::filesystem::path PlatformPaths::applicationSupport()
{
    auto folder = xdgBase("XDG_DATA_HOME", ".local/share") / kFolder;
    if (FileUtil::ensureDirectory(folder, 0700))
        return folder;
    return userFallback();
}

std::filesystem::path PlatformPaths::userFallback()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        auto folder = std::filesystem::path(runtime) / kFolder;
        if (privateDirectory(folder))
            return folder;
    }
    auto folder = std::filesystem::path("/tmp") / (std::string(kFolder) + "-" + std::to_string(::getuid()));
    return privateDirectory(folder) ? folder : std::filesystem::path();
}

std::filesystem::path PlatformPaths::logs()
{
    return xdgBase("XDG_STATE_HOME", ".local/state") / kFolder;
}

std::filesystem::path PlatformPaths::settingsFile()
{
    return xdgBase("XDG_CONFIG_HOME", ".config") / kFolder / "settings.json";
}

std::filesystem::path PlatformPaths::userDir(const char* key, const char* fallbackName)
{
    // user-dirs.dirs holds lines such as XDG_VIDEOS_DIR="$HOME/Videos".
    auto file = FileUtil::readFile(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", 64 * 1024);
    std::string prefix = std::string("XDG_") + key + "_DIR=\"";
    std::string_view text = file ? std::string_view(*file) : std::string_view();
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string_view value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.substr(0, 5) == "$HOME") {
            std::string rest(value.substr(5));
            if (rest.empty() || rest == "/")
                break; // a user dir equal to home means "not set" in the XDG rules
            return home().string() + rest;
        }
        if (!value.empty() && value[0] == '/')
            return std::filesystem::path(value);
    }
    return home() / fallbackName;
}

std::filesystem::path PlatformPaths::movies()
{
    return userDir("VIDEOS", "Videos");
}

std::filesystem::path PlatformPaths::desktop()
{
    return userDir("DESKTOP", "Desktop");
}

} // namespace palomir
