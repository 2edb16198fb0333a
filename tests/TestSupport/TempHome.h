#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace palomir::test {

// A fresh temporary home for one test: HOME, every XDG folder and TMPDIR point inside it while the
// object lives, and the previous values come back afterwards, when the home is removed.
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
};

} // namespace palomir::test
