/*
 * Writes a folder tree into a new zip file, all or nothing. The public call creates the file and
 * hands its descriptor to libarchive, a recursive walk adds a header and then the contents for
 * each entry, and the archive is closed before the file is synced. A failure anywhere travels back
 * up as false and ends with the file being unlinked.
 */
#include "Report/ReportArchive.h"

#include "Support/FileUtil.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace palomir {

namespace {

struct ArchiveWriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriterFree>;

struct ArchiveEntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using ArchiveEntry = std::unique_ptr<archive_entry, ArchiveEntryFree>;

ArchiveEntry reportArchiveEntry(const std::string& name, const struct stat& info)
{
    ArchiveEntry entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), S_ISDIR(info.st_mode) ? AE_IFDIR : AE_IFREG);
    // Fixed permissions by kind, so the source's own mode bits do not reach the archive.
    archive_entry_set_perm(entry.get(), S_ISDIR(info.st_mode) ? 0755 : 0644);
    archive_entry_set_size(entry.get(), S_ISDIR(info.st_mode) ? 0 : info.st_size);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return entry;
}

// Adds one entry and, for a folder, everything below it. Anything but a folder or a regular file,
// a link included, fails the whole archive instead of being skipped.
bool writeArchiveEntry(archive* writer, const std::filesystem::path& path, const std::string& name)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
        return false;
    if (S_ISDIR(info.st_mode)) {
        if (archive_write_header(writer, reportArchiveEntry(name + "/", info).get()) != ARCHIVE_OK)
            return false;
        std::error_code error;
        for (const auto& child : std::filesystem::directory_iterator(path, error))
            if (!writeArchiveEntry(writer, child.path(), name + "/" + child.path().filename().string()))
                return false;
        // A folder that cannot be opened gives an empty loop, so only this tells it from an empty
        // one.
        return !error;
    }
    const auto bytes = FileUtil::readFile(path, ReportArchive::kMaxEntryBytes);
    // The header announces st_size, so a file that changed length between lstat and the read must
    // not be written under it.
    if (!bytes || bytes->size() != static_cast<std::size_t>(info.st_size))
        return false;
    if (archive_write_header(writer, reportArchiveEntry(name, info).get()) != ARCHIVE_OK)
        return false;
    return bytes->empty()
        || archive_write_data(writer, bytes->data(), bytes->size()) == static_cast<la_ssize_t>(bytes->size());
}

bool writeReportArchive(const std::filesystem::path& folder, int fd)
{
    ArchiveWriter writer(archive_write_new());
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK)
        return false;
    const bool written = writeArchiveEntry(writer.get(), folder, folder.filename().string());
    // Closing comes first in the condition so that it runs even after a failed entry. It writes
    // the zip's closing records, so its result counts as much as the entries'.
    return archive_write_close(writer.get()) == ARCHIVE_OK && written;
}

} // namespace

bool ReportArchive::write(const std::filesystem::path& folder, const std::filesystem::path& archivePath)
{
    auto fd = FileUtil::createExclusive(archivePath);
    if (!fd.valid())
        return false;
    if (writeReportArchive(folder, fd.get()) && ::fsync(fd.get()) == 0)
        return true;
    // Ours alone: it was created above.
    ::unlink(archivePath.c_str());
    return false;
}

} // namespace palomir
