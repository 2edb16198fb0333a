/*
 * Checks Base64 against fixed pairs in the encoding direction, then sends a large random buffer
 * both ways. The random source that fills that buffer is tested here too, for its range, its
 * spread and its hex form.
 */
#include "Support/Base64.h"
#include "Support/SecureRandom.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace palomir;

namespace {

// Takes the length from the view, so no terminating zero is encoded.
std::string encodeText(std::string_view text)
{
    return Base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

TEST(Base64, EncodesTheStandardVectorsAndDecodesBack)
{
    // The plain lengths cover no, one and two padding signs; the last two entries produce the
    // characters / and +.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
    };
    for (const auto& [plain, encoded] : vectors)
        EXPECT_EQ(encodeText(plain), encoded) << plain;

    // 100,000 is one more than a multiple of 3, so the long text also ends in padding.
    std::vector<std::uint8_t> bytes(100'000);
    SecureRandom::fill(bytes);
    const std::string text = Base64::encode(bytes);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Base64::decode(text), bytes);
}

TEST(SecureRandom, UniformStaysBelowItsBoundAndHexIsUpperCase)
{
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto value = SecureRandom::uniform(10);
        ASSERT_LT(value, 10u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 10u); // missing a digit in 2000 draws would take odds of about 1e-90
    // Each of the 32 bytes becomes two digits, hence 64.
    EXPECT_TRUE(std::regex_match(SecureRandom::hex(32), std::regex("[0-9A-F]{64}")));
    EXPECT_NE(SecureRandom::hex(32), SecureRandom::hex(32));
}
