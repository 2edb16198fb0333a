#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace palomir {
class SettingsStore;
}

namespace palomir::test {

// A fresh temporary home for one test: HOME, every XDG folder and TMPDIR point inside it while the
// object lives, and the previous values come back afterwards, when the home is removed. The
// shared settings store of the home has written everything before the home goes, even when the
// home is a static's, destroyed at exit after the process-wide stores.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
    // Held, not looked up at the end: by then the process-wide list may be gone.
    std::shared_ptr<SettingsStore> settings_;
};

} // namespace palomir::test
