/*
 * Checks that Uuid parses hex digits of either case but prints upper case, refuses malformed text,
 * and makes random ids with version 4 marks.
 */
#include "Support/Uuid.h"

#include <gtest/gtest.h>

using palomir::Uuid;

namespace {

TEST(Uuid, ReadsEitherCaseAndWritesCanonicalUpperCase)
{
    auto id = Uuid::parse("0a1b2c3d-4e5f-6a7b-8c9d-aEbFc0d1e2f3");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3");
    EXPECT_EQ(Uuid::parse(id->string()), id);
    // Each string breaks one rule: empty, a digit short, a digit over, a hyphen moved to the end
    // (still 36 characters), a non-hex G, braces.
    for (const char* bad : {"", "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F", "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F30",
                            "0A1B2C3D4E5F-6A7B-8C9D-AEBFC0D1E2F3-", "0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2G3",
                            "{A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3}"})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

TEST(Uuid, RandomIdsAreVersionFourAndDistinct)
{
    auto a = Uuid::random();
    auto b = Uuid::random();
    EXPECT_NE(a, b);
    // Index 14 (8+1+4+1) starts the third group, the version digit; index 19 starts the fourth,
    // whose top bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(a.string()[14], '4');
    EXPECT_NE(std::string("89AB").find(a.string()[19]), std::string::npos);
}

} // namespace
