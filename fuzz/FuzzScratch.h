#pragma once

#include "System/PalomirDiagnostics.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace palomir::fuzz {

// A private folder for one fuzzing run, made in the temporary folder at the first call and removed
// when the run ends. HOME and the XDG folders point into it, so nothing the code under test writes
// (settings, logs) lands anywhere else.
inline const std::filesystem::path& scratch()
{
    // Never destroyed, so the removal at exit still has it.
    static const auto* folder = [] {
        auto pattern = (std::filesystem::temp_directory_path() / "palomir-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const auto* made = new std::filesystem::path(pattern);
        ::setenv("HOME", made->c_str(), 1);
        const std::pair<const char*, const char*> folders[] = {
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [variable, name] : folders) {
            std::filesystem::create_directory(*made / name);
            ::setenv(variable, (*made / name).c_str(), 1);
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        });
        return made;
    }();
    return *folder;
}

// Writes the lines the code under test gave the diagnostics log (in the scratch folder) before the
// input ends. Left to the log's own thread they are freed after it, which libFuzzer takes for a
// leak and answers with a leak check that costs far more than the input.
inline void writeDiagnostics()
{
    PalomirDiagnostics::flush();
}

} // namespace palomir::fuzz
