/*
 * Works out the program's folders from the environment, with defaults under the user's home.
 * applicationSupport() and userFallback() also create the folder they return, while the others
 * only compute a path. The data folder falls back first to the runtime folder and then to a
 * per-user temporary one; when that is refused as well the result is an empty path, which callers
 * have to check for.
 */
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

// A private folder: made 0700 when missing, made private when ours; refused when it is a symlink,
// not a folder or owned by another user.
bool privateDirectory(const std::filesystem::path& path)
{
    ::mkdir(path.c_str(), FileUtil::kFolderMode);
    struct stat st {};
    // The result of mkdir is not looked at, since it also fails for a folder that already exists;
    // this check decides for both cases. lstat does not follow links, so a symlink to a folder
    // fails S_ISDIR.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return FileUtil::ensurePrivateDirectory(path);
}

} // namespace

std::filesystem::path PlatformPaths::home()
{
    // An empty HOME counts as unset.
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
    if (FileUtil::ensurePrivateDirectory(folder))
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
    auto folder = temporaryFallback();
    return privateDirectory(folder) ? folder : std::filesystem::path();
}

std::filesystem::path PlatformPaths::temporaryFallback()
{
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error || !temporary.is_absolute())
        temporary = "/tmp";
    // The user id keeps users apart in a shared folder: user 1000 gets /tmp/Palomir-1000 when the
    // temporary folder is /tmp.
    return temporary / (std::string(kFolder) + "-" + std::to_string(::getuid()));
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
    auto file = FileUtil::readFile(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", 64 * 1024);
    // A file that could not be read is passed on as empty text, for which userDirFrom gives the
    // fallback.
    return userDirFrom(file ? std::string_view(*file) : std::string_view(), key, home(), fallbackName);
}

std::filesystem::path PlatformPaths::userDirFrom(std::string_view userDirs, std::string_view key,
                                                 const std::filesystem::path& home, const char* fallbackName)
{
    const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
    std::string_view text = userDirs;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves nothing to scan, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The length check keeps the opening quote from passing as the closing one. For VIDEOS the
        // prefix has 16 characters, so a line needs at least 17; without the check, a line that is
        // just the prefix would make the length below wrap around.
        if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string_view value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.find('\0') != std::string_view::npos)
            continue;
        // Dropping the five characters of $HOME keeps the slash: with home /home/user,
        // $HOME/Videos becomes /home/user/Videos. A value such as $HOMEWORK/x matches neither form
        // and is skipped.
        std::filesystem::path folder;
        if (value.starts_with("$HOME/") || value == "$HOME")
            folder = home.string() + std::string(value.substr(5));
        else if (value.starts_with('/'))
            folder = value;
        else
            continue;
        // A user dir equal to home means "not set" in the XDG rules.
        if (folder.lexically_normal() / "" == home.lexically_normal() / "")
            break;
        // The first line with a usable value wins; later lines for the same key are not read.
        return folder;
    }
    return home / fallbackName;
}

std::filesystem::path PlatformPaths::movies()
{
    return userDir("VIDEOS", "Videos");
}

std::filesystem::path PlatformPaths::desktop()
{
    return userDir("DESKTOP", "Desktop");
}

std::filesystem::path PlatformPaths::documents()
{
    return userDir("DOCUMENTS", "Documents");
}

} // namespace palomir
