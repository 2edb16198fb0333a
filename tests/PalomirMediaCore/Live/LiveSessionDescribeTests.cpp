// What a failed connect or publish says: the server's refusal, a refused connection and a time-out
// keep their tags for the stream's sentences; anything else is a sentence of ours, never FFmpeg's.
#include "Live/LiveSession.h"

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace palomir {
namespace {

TEST(LiveSessionDescribe, OnlyTheServersOwnWordsAndOurSentencesReachTheOperator)
{
    struct Row {
        const char* name;
        int result;
        std::vector<std::string> lines;
        std::vector<std::string> steps;
        std::string expected;
    };
    const std::vector<Row> rows {
        {"the server's refusal", AVERROR(EIO), {}, {"[rtmp] Server error: Unauthorized"},
         "NetConnection.Connect.Rejected: Unauthorized"},
        {"a refused connection", AVERROR(ECONNREFUSED), {}, {}, "connectionRefused: Connection refused"},
        {"a protocol fault", AVERROR(EPROTO), {"[rtmp @ 0x1] Unknown packet type 42"}, {},
         LiveSession::kConnectionFailed},
        {"damaged data", AVERROR_INVALIDDATA, {}, {}, LiveSession::kConnectionFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LiveSession::describe(row.result, row.lines, row.steps), row.expected);
    }
}

} // namespace
} // namespace palomir
