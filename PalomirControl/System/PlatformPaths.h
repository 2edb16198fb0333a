#pragma once

#include <filesystem>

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

    // $XDG_RUNTIME_DIR/Palomir, else /tmp/Palomir-<uid>: created 0700 and refused (empty path)
    // when it is a symlink or owned by someone else, so no other user can plant files in it.
    static std::filesystem::path userFallback();

    // Logs: $XDG_STATE_HOME/Palomir (default ~/.local/state/Palomir). Not created here.
    static std::filesystem::path logs();

    // Settings: $XDG_CONFIG_HOME/Palomir/settings.json (default ~/.config/Palomir/settings.json).
    static std::filesystem::path settingsFile();

    // The XDG user folders VIDEOS and DESKTOP (from user-dirs.dirs), else ~/Videos and ~/Desktop.
    static std::filesystem::path movies();
    static std::filesystem::path desktop();

private:
    static std::filesystem::path xdgBase(const char* variable, const char* fallbackUnderHome);
    static std::filesystem::path userDir(const char* key, const char* fallbackName);
};

} // namespace palomir
