#pragma once

#include <filesystem>
#include <sys/types.h>

namespace palomir::test {

// A process that keeps the page cache full of dirty pages on the disk of `folder`: `dd` writes a
// file of `gibibytes` there over and over, as a copy or a recording of another program would,
// until the flood is destroyed, which ends it and removes the file. Every fsync on that disk then
// waits behind its write-back. It runs on the idle scheduling class: it adds waits, not load.
class DiskFlood {
public:
    DiskFlood(const std::filesystem::path& folder, int gibibytes);
    ~DiskFlood();
    DiskFlood(const DiskFlood&) = delete;
    DiskFlood& operator=(const DiskFlood&) = delete;

    bool running() const { return group_ > 0; }

private:
    std::filesystem::path file_;
    pid_t group_ = 0;
};

} // namespace palomir::test
