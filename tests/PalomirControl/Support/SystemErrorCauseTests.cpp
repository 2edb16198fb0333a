// A failed system call reaches the operator as a clause in plain words, never the system's text.
#include "Support/SystemErrorCause.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace palomir {
namespace {

TEST(SystemErrorCauseTest, EachErrorIsSaidInTheOperatorsWordsWithWhatToDo)
{
    struct Row {
        int error;
        bool device;
        const char* starts;
    };
    // The same error number needs another clause in each setting: ENOENT means a missing folder
    // when a file is written but an unplugged device when a device is used, and EIO differs
    // likewise. That is why each row carries the device flag.
    const std::vector<Row> rows {
        {ENOSPC, false, "the disk is full; clear space"},
        {EDQUOT, false, "the disk is full; clear space"},
        {EFBIG, false, "the file is larger than the disk allows"},
        {EACCES, false, "Palomir may not write to that folder"},
        {EROFS, false, "the disk is read-only"},
        {ENOENT, false, "the folder is no longer there"},
        {EIO, false, "the disk stopped answering"},
        {EOVERFLOW, false, "the disk refused it; choose another folder"},
        {EBUSY, true, "another application is using it"},
        {EPERM, true, "this account may not use it"},
        {ENODEV, true, "it is no longer connected"},
        {ENOENT, true, "it is no longer connected"},
        {EIO, true, "it stopped answering"},
        {EINVAL, true, "it does not offer a picture or sound"},
        {ETIMEDOUT, true, "it did not answer as expected"},
    };
    for (const Row& row : rows) {
        const std::string clause =
            row.device ? SystemErrorCause::ofDevice(row.error) : SystemErrorCause::ofFileWrite(row.error);
        // The trace names the setting as well as the error, because ENOENT and EIO each appear in
        // two rows.
        SCOPED_TRACE(std::string(row.device ? "device " : "file ") + std::strerror(row.error));
        // Only the opening is fixed, so advice may follow it; a match at position 0 is the only
        // one this search can find.
        EXPECT_EQ(clause.rfind(row.starts, 0), 0u) << clause;
        // Never the system's own words, and ready to follow a colon.
        EXPECT_EQ(clause.find(std::strerror(row.error)), std::string::npos) << clause;
        // A full stop here would come in the middle of the sentence that the clause is set into.
        EXPECT_NE(clause.back(), '.');
    }
}

} // namespace
} // namespace palomir
