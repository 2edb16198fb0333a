#include "TestSupport/TempHome.h"

#include "System/SettingsStore.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace palomir::test {

TempHome::TempHome()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "palomir-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    const std::map<std::string, std::string> values = {
        {"HOME", root_.string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_STATE_HOME", (root_ / "state").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
        // Temporary files too, so whatever the test leaves there goes with the home.
        {"TMPDIR", (root_ / "tmp").string()},
    };
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::create_directories(root_ / "tmp");
    settings_ = SettingsStore::sharedHeld();
}

TempHome::~TempHome()
{
    // The shared store's writer would otherwise put the file back into a folder being removed.
    settings_->flush();
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace palomir::test
