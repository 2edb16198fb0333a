// A user-dirs.dirs file holds whatever the desktop or the user wrote in it. The folder read from
// it for the Desktop, the documents or the movies is always an absolute path, never the home
// folder itself (which means "not set"), and either lies under the home folder or is a path the
// text gives whole.
#include "System/PlatformPaths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using palomir::PlatformPaths;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path home = "/home/operator";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"DESKTOP", "DOCUMENTS", "VIDEOS"}) {
        const auto folder = PlatformPaths::userDirFrom(text, key, home, "Fallback");
        const auto& name = folder.native();
        if (!folder.is_absolute() || name.find('\0') != std::string::npos || name.find('\n') != std::string::npos)
            std::abort();
        if (folder.lexically_normal() / "" == home / "")
            std::abort();
        // Under the home folder, or a path the text gives whole.
        if (!name.starts_with(home.native() + "/") && text.find("_DIR=\"" + name + "\"") == std::string_view::npos)
            std::abort();
    }
    return 0;
}
