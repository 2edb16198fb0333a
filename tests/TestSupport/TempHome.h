#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace palomir::test {

// A fresh temporary home for one test: HOME and every XDG folder point inside it while the object
// lives, and the previous values come back afterwards.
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
