#pragma once

#include "Support/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace palomir {

// File helpers shared by every store and writer. None throws; failures are returned.
namespace FileUtil {

// Writes the bytes to a temporary file beside `path`, flushes it and renames it over `path`, so a
// reader sees either the old or the new content, never a torn one. The file gets `mode`.
bool atomicWrite(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Creates `path` for reading and writing only when nothing exists there yet (O_CREAT|O_EXCL), so a
// file is never overwritten. Invalid descriptor when the name is taken or the folder is not writable.
UniqueFd createExclusive(const std::filesystem::path& path, mode_t mode = 0644);

// The whole file, or none when it cannot be read or is longer than maxBytes.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::uint64_t maxBytes = 64ull * 1024 * 1024);

// The last `bytes` bytes of the file (all of it when shorter), or none when it cannot be read.
std::optional<std::string> readTail(const std::filesystem::path& path, std::uint64_t bytes);

// A name that stays inside the folder it is joined to: one path component (no "/"), not "." or
// "..", no NUL. For names that come from stored files or operator text.
bool isPlainFileName(std::string_view name);

// Creates the folder and any missing parents; true when it exists afterwards.
bool ensureDirectory(const std::filesystem::path& path, mode_t mode = 0755);

} // namespace FileUtil

} // namespace palomir
