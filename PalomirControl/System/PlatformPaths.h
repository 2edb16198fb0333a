#pragma once

#include <filesystem>
#include <string_view>

namespace palomir {

// Every folder the system writes to. The XDG variables are read at each call, so tests point all
// files at a temporary folder by setting HOME and XDG_*.
class PlatformPaths {
public:
    // The user's home: $HOME, else the password database's entry.
    static std::filesystem::path home();

    // Model files: $XDG_DATA_HOME/Palomir (default ~/.local/share/Palomir), created on demand.
    // When it cannot be created, the per-user fallback below.
    static std::filesystem::path applicationSupport();

    // $XDG_RUNTIME_DIR/Palomir, else the temporary fallback: created 0700 and refused (empty path)
    // when it is a symlink or owned by someone else, so no other user can plant files in it.
    static std::filesystem::path userFallback();

    // Palomir-<uid> in the temporary folder ($TMPDIR, else /tmp). Not created here.
    static std::filesystem::path temporaryFallback();

    // Logs: $XDG_STATE_HOME/Palomir (default ~/.local/state/Palomir). Not created here.
    static std::filesystem::path logs();

    // Settings: $XDG_CONFIG_HOME/Palomir/settings.json (default ~/.config/Palomir/settings.json).
    static std::filesystem::path settingsFile();

    // The XDG user folders VIDEOS, DESKTOP and DOCUMENTS (from user-dirs.dirs), else ~/Videos,
    // ~/Desktop and ~/Documents.
    static std::filesystem::path movies();
    static std::filesystem::path desktop();
    static std::filesystem::path documents();

    // The folder a user-dirs.dirs text names for `key` (lines such as XDG_VIDEOS_DIR="$HOME/Videos"):
    // a path under `home` or an absolute one; `home` / fallbackName when the text names none, or
    // names the home folder itself (which means "not set").
    static std::filesystem::path userDirFrom(std::string_view userDirs, std::string_view key,
                                             const std::filesystem::path& home, const char* fallbackName);

private:
    static std::filesystem::path xdgBase(const char* variable, const char* fallbackUnderHome);
    static std::filesystem::path userDir(const char* key, const char* fallbackName);
};

} // namespace palomir
