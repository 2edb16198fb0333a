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
//
// Everything the system writes is the user's alone: every file made here is kFileMode and every
// folder kFolderMode, whatever the umask, so no caller chooses (or forgets) a mode.
namespace FileUtil {

inline constexpr mode_t kFileMode = 0600;
inline constexpr mode_t kFolderMode = 0700;

// Writes the bytes to a temporary file beside `path`, flushes it and renames it over `path`, so a
// reader sees either the old or the new content, never a torn one.
bool atomicWrite(const std::filesystem::path& path, std::string_view bytes);

// Copies the file at `from` to `to` the same way: whole or not at all. An existing `to` is replaced
// when `replace` is set; otherwise the copy fails and it stays untouched.
bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);

// Creates `path` for reading and writing only when nothing exists there yet (O_CREAT|O_EXCL), so a
// file is never overwritten. Invalid descriptor when the name is taken or the folder is not writable.
UniqueFd createExclusive(const std::filesystem::path& path);

// Opens `path` for appending, creating it when missing. An existing file of ours that others may
// read (earlier versions wrote 0644) is made private first. Never follows a final symlink.
UniqueFd openForAppend(const std::filesystem::path& path);

// The whole file, or none when it cannot be read or is longer than maxBytes.
std::optional<std::string> readFile(const std::filesystem::path& path,
                                    std::uint64_t maxBytes = 64ull * 1024 * 1024);

// The last `bytes` bytes of the file (all of it when shorter), or none when it cannot be read.
std::optional<std::string> readTail(const std::filesystem::path& path, std::uint64_t bytes);

// A name that stays inside the folder it is joined to: one path component (no "/"), not "." or
// "..", no NUL. For names that come from stored files or operator text.
bool isPlainFileName(std::string_view name);

// Creates the folder and any missing parents; true when it exists afterwards. A folder that was
// already there keeps its mode (it may be the user's own, such as the Desktop).
bool ensureDirectory(const std::filesystem::path& path);

// The same for a folder that belongs to the system (its settings, models, logs): when it is ours
// and others may enter it (earlier versions made 0755), it is made private too.
bool ensurePrivateDirectory(const std::filesystem::path& path);

} // namespace FileUtil

} // namespace palomir
