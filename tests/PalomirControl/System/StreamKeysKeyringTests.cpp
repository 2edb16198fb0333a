/*
 * Runs the stream key functions against the session's keyring, with secret-tool and the vault tool
 * as separate processes working on the same items. The tests follow a key from being stored, or
 * taken over from an older service's item, to its removal, and look for key text in the log, trace
 * and output. A cache in this process sits between StreamKeys and the keyring, so tests discard it
 * before they rely on what was changed behind it, and check stored results through another
 * program.
 */
#include "System/StreamKeys.h"

#include "Support/FileUtil.h"
#include "System/PalomirDiagnostics.h"
#include "System/PalomirKeyringBackend.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/StandardErrorCapture.h"

#include <gtest/gtest.h>

using namespace palomir;
using palomir::test::runShell;

namespace {

constexpr const char* kVaultTool = PALOMIR_VAULT_TOOL;
// Points a child process at a socket that does not exist, so its saves fail while this process
// stays connected to the keyring.
constexpr const char* kNoBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
// The order matters: lookups take the first usable item, and removal deletes only the one at index
// 0.
constexpr auto kServices = StreamKeys::kLegacyServices;

// The test keys; none of them may ever appear in a log, a trace or a test's output.
constexpr const char* kKey = "live_k3y-TEST-0001";
// Each key differs from the others, so a returned value shows which item it came from.
constexpr const char* kOtherKey = "live_k3y-TEST-0002";
constexpr const char* kFirstServiceKey = "live_k3y-TEST-0003";
constexpr const char* kSecondServiceKey = "live_k3y-TEST-0004";
constexpr const char* kThirdServiceKey = "live_k3y-TEST-0005";

// The environment text goes in front of the quoted path, where the shell reads it as an assignment
// for this one command. The arguments are not quoted, so they must stay free of characters special
// to the shell, as UUIDs and the test keys are.
std::string tool(const std::string& arguments, const char* environment = "")
{
    return std::string(environment) + " '" + kVaultTool + "' " + arguments;
}

// Every test starts from a keyring without the vault or older items for its destinations.
class StreamKeysKeyringTest : public ::testing::Test {
protected:
    // Without a session bus the assertion returns before clear(), and GoogleTest then skips the
    // test body.
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/peers/with-keyring.sh";
        clear();
    }

    // Erases directly in the keyring, which the vault's cache does not notice. Discarding the
    // cache afterwards keeps the next lookup from answering with keys of an earlier case. Older
    // items are erased for the destination's account only.
    void clear()
    {
        keyring.erase(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount);
        for (const char* service : kServices)
            keyring.erase(service, account);
        PalomirSecretVault::discardCache();
    }

    // An older item as another program left it: secret-tool stores the printf bytes as they are.
    void seedOlder(const char* service, const std::string& printfBytes)
    {
        // The shell's printf turns octal escapes into bytes, so \377\376k is stored as 0xFF 0xFE
        // 'k', and it adds no newline. The status is that of secret-tool, the last command in the
        // pipe. A failed assertion here leaves only this helper, not the calling test.
        ASSERT_EQ(runShell("printf '" + printfBytes + "' | secret-tool store --label=older service " + service
                           + " account " + account).status, 0);
    }

    bool olderItemExists(const char* service)
    {
        return runShell(std::string("secret-tool lookup service ") + service + " account " + account).status == 0;
    }

    // The keyring's own vault document, read by another program.
    std::optional<PalomirSecretVault::Contents> storedVault()
    {
        auto lookup = runShell("secret-tool lookup service com.corbenhale.palomir.vault account secrets");
        // A failed lookup counts as an empty vault, while a document that does not decode gives no
        // value, so a caller can tell the two apart.
        if (lookup.status != 0)
            return PalomirSecretVault::Contents{};
        return PalomirSecretVault::Contents::decode(lookup.output);
    }

    // Has no value both when the id is missing and when the document does not decode.
    std::optional<std::string> storedKey(const UUID& id)
    {
        auto contents = storedVault();
        if (!contents || !contents->streamKeys.contains(id.string()))
            return std::nullopt;
        return contents->streamKeys.at(id.string());
    }

    PalomirKeyringBackend keyring;
    UUID destination = *UUID::parse("5D6E7F80-91A2-4B3C-8D4E-5F60718293A4");
    UUID other = *UUID::parse("00000000-0000-4000-8000-0000000000C3");
    // Initialised from destination, so it has to be declared after it.
    std::string account = destination.string();
};

} // namespace

TEST_F(StreamKeysKeyringTest, StoredKeyIsReadBackByAnotherProcessFromTheVault)
{
    StreamKeys::store(kKey, destination);
    EXPECT_EQ(runShell("secret-tool lookup service com.corbenhale.palomir.vault account secrets").output,
              std::string(R"({"cameraCredentials":{},"streamKeys":{")") + account + R"(":")" + kKey + R"("}})");
    // The tool's exit status carries the answer: 0 when the key matches, 1 when another key is
    // stored, 2 when there is none for that id.
    EXPECT_EQ(runShell(tool("check-key " + account + " " + kKey)).status, 0);
    EXPECT_EQ(runShell(tool("check-key " + account + " " + kOtherKey)).status, 1);
    EXPECT_EQ(runShell(tool("check-key " + other.string() + " " + kKey)).status, 2);

    ASSERT_EQ(runShell(tool("store-key " + other.string() + " " + kOtherKey)).status, 0);
    // The other process wrote after this one had cached the vault; without the discard the key for
    // other would not be found.
    PalomirSecretVault::discardCache();
    EXPECT_EQ(StreamKeys::key(other), kOtherKey);
    EXPECT_EQ(StreamKeys::key(destination), kKey);
}

TEST_F(StreamKeysKeyringTest, OlderKeysMoveIntoTheVaultInServiceOrder)
{
    struct Case {
        const char* label;
        std::vector<std::pair<std::size_t, std::string>> older; // service index, printf bytes
        std::optional<std::string> expected;
    };
    // The vault is JSON text and cannot hold bytes that are not UTF-8, so such an item is passed
    // over and the search goes on to the next service.
    const Case cases[] = {
        {"only the third service", {{2, kThirdServiceKey}}, kThirdServiceKey},
        {"first and second: the first wins", {{0, kFirstServiceKey}, {1, kSecondServiceKey}}, kFirstServiceKey},
        {"first not UTF-8: passed over", {{0, "\\377\\376k"}, {1, kSecondServiceKey}}, kSecondServiceKey},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        clear();
        for (const auto& [service, bytes] : c.older)
            seedOlder(kServices[service], bytes);

        EXPECT_EQ(StreamKeys::key(destination), c.expected) << c.label;
        // Read through secret-tool, so this shows that key() wrote to the keyring and did not
        // merely fill the cache.
        EXPECT_EQ(storedKey(destination), c.expected) << c.label << ": copied into the vault";
        for (const auto& [service, bytes] : c.older)
            EXPECT_TRUE(olderItemExists(kServices[service])) << c.label << ": the older item stays";
    }
}

TEST_F(StreamKeysKeyringTest, EmptyOlderKeyTakesTheEmptyKeyPath)
{
    StreamKeys::store(kOtherKey, other);
    seedOlder(kServices[0], "");
    seedOlder(kServices[2], kThirdServiceKey);

    // The empty item at index 0 ends the search: the result is "" and not the third service's key,
    // and no entry is made in the vault.
    EXPECT_EQ(StreamKeys::key(destination), "");
    EXPECT_FALSE(olderItemExists(kServices[0])) << "deleted as an empty store deletes it";
    EXPECT_TRUE(olderItemExists(kServices[2]));
    EXPECT_EQ(storedKey(destination), std::nullopt);
    EXPECT_EQ(storedKey(other), kOtherKey);
}

TEST_F(StreamKeysKeyringTest, RemoveAndEmptyStoreBehaveAlike)
{
    // Lambdas without captures convert to plain function pointers, so both operations can share
    // one table and the same checks.
    const std::pair<const char*, void (*)(const UUID&)> operations[] = {
        {"remove", [](const UUID& id) { StreamKeys::remove(id); }},
        {"empty store", [](const UUID& id) { StreamKeys::store("", id); }},
    };
    for (const auto& [label, operation] : operations) {
        clear();
        StreamKeys::store(kKey, destination);
        StreamKeys::store(kOtherKey, other);
        seedOlder(kServices[0], kFirstServiceKey);
        seedOlder(kServices[1], kSecondServiceKey);
        seedOlder(kServices[2], kThirdServiceKey);

        operation(destination);
        EXPECT_EQ(storedKey(destination), std::nullopt) << label;
        EXPECT_EQ(storedKey(other), kOtherKey) << label;
        EXPECT_FALSE(olderItemExists(kServices[0])) << label;
        EXPECT_TRUE(olderItemExists(kServices[1])) << label << ": only the newest older item goes";
        EXPECT_TRUE(olderItemExists(kServices[2])) << label;
    }
}

TEST_F(StreamKeysKeyringTest, KeysNeverReachTheLogTraceOrOutput)
{
    std::string traced;
    test::ShellResult refused;
    {
        // The inner scope ends the capture before the checks below, so that their failure messages
        // are not swallowed.
        test::StandardErrorCapture capture; // also turns the trace on
        ::testing::internal::CaptureStdout();
        StreamKeys::store(kKey, destination);
        // Stored at index 1, which remove() leaves in place, so the last key() call has something
        // to move and that path is traced too.
        seedOlder(kServices[1], kSecondServiceKey);
        StreamKeys::key(destination);
        StreamKeys::key(other);
        StreamKeys::remove(destination);
        StreamKeys::key(destination); // moves the older key in again
        // The child gets the key on its command line and fails to save it, which tests the error
        // message as well as the trace.
        refused = runShell("PALOMIR_TRACE=1 " + tool(std::string("store-key ") + account + " " + kOtherKey, kNoBus));
        traced = capture.text() + ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.output.starts_with("The stream key could not be saved. "));
    // Flushed first, so that lines still pending are part of the text searched.
    PalomirDiagnostics::flush();
    auto log = FileUtil::readFile(PalomirDiagnostics::logFile()).value_or("");
    for (const char* key : {kKey, kOtherKey, kSecondServiceKey}) {
        EXPECT_EQ(refused.output.find(key), std::string::npos);
        EXPECT_EQ(traced.find(key), std::string::npos);
        EXPECT_EQ(log.find(key), std::string::npos);
    }
}
