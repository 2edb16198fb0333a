// Every failed transfer is said in plain words, never in libcurl's.
#include "Support/CurlFailure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palomir {
namespace {

// The codes include some that share the general "The request failed." wording, so a code without a
// sentence of its own still has to pass every check below.
TEST(CurlFailureTest, EveryFailureIsAPlainSentenceWithoutLibcurlsText)
{
    const std::vector<std::pair<CURLcode, std::string>> rows {
        {CURLE_COULDNT_CONNECT, "Could not connect to the server."},
        {CURLE_OPERATION_TIMEDOUT, "The request timed out."},
        {CURLE_PEER_FAILED_VERIFICATION, "A secure connection could not be made."},
        {CURLE_WEIRD_SERVER_REPLY, "The answer could not be read."},
        {CURLE_FILESIZE_EXCEEDED, "The request failed."},
        {CURLE_BAD_CONTENT_ENCODING, "The request failed."},
    };
    for (const auto& [code, starts] : rows) {
        const std::string sentence = CurlFailure::sentence(code);
        SCOPED_TRACE(curl_easy_strerror(code));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test and the sentence may go on with advice.
        EXPECT_EQ(sentence.rfind(starts, 0), 0u) << sentence;
        EXPECT_EQ(sentence.find(curl_easy_strerror(code)), std::string::npos) << sentence;
        EXPECT_EQ(sentence.back(), '.');
    }
}

} // namespace
} // namespace palomir
