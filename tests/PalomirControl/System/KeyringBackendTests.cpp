/*
 * Runs the credential store against a live keyring and judges the result from outside the process.
 * Sign-ins go through CameraCredentials into one JSON document, held as a single keyring item. The
 * tests read that item with secret-tool and confirm sign-ins with a separate vault program, so a
 * cache in the test process cannot answer for them. Later tests put items of other tools beside it
 * to see which one is read and what a save leaves.
 */
#include "Camera/CameraCredentials.h"
#include "System/PalomirKeyringBackend.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <thread>

using namespace palomir;
using palomir::test::runShell;

namespace {

constexpr const char* kVaultTool = PALOMIR_VAULT_TOOL;
// No bus listens at this address, so a tool started with it finds no keyring while the test
// process keeps its own connection.
constexpr const char* kNoBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
constexpr const char* kLegacyService = "com.corbenhale.palomir.camera";

std::string tool(const std::string& arguments, const char* environment = "")
{
    // The assignment stands before the command, so the shell applies it to this one run only. The
    // arguments are not quoted here; callers quote whatever holds blanks or quotation marks.
    return std::string(environment) + " '" + kVaultTool + "' " + arguments;
}

std::string lookupVault()
{
    return runShell("secret-tool lookup service com.corbenhale.palomir.vault account secrets").output;
}

// Every test starts from a keyring without the vault, whether it has a daemon of its own (under
// CTest) or shares one with the tests before it.
class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so nothing is tried without a
        // session bus.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under tests/peers/with-keyring.sh";
        keyring.erase(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount);
        // The keyring item alone is not enough: a document cached by an earlier test in this
        // process could otherwise still be served.
        PalomirSecretVault::discardCache();
        CameraCredentials::discardCache();
    }

    PalomirKeyringBackend keyring;
    UUID first = *UUID::parse("00000000-0000-4000-8000-0000000000A1");
    UUID second = *UUID::parse("00000000-0000-4000-8000-0000000000B2");
};

} // namespace

TEST_F(KeyringTest, SignInSurvivesTheProcessAsOneCompactDocument)
{
    EXPECT_EQ(runShell(tool("probe")).output, "notFound\n");
    CameraCredentials::store("admin", "pw \"one\"", first);

    // The comparison is byte for byte, so it also fixes the form: no blanks, keys in alphabetical
    // order, and streamKeys present even when empty.
    EXPECT_EQ(lookupVault(), R"({"cameraCredentials":{"00000000-0000-4000-8000-0000000000A1":)"
                             R"({"password":"pw \"one\"","username":"admin"}},"streamKeys":{}})");
    EXPECT_EQ(runShell(tool("check " + first.string() + " admin 'pw \"one\"'")).status, 0);
    // Status 2 means that the sign-in could not be confirmed, here for an unknown camera and
    // further down for a keyring out of reach; a refused store ends with 1.
    EXPECT_EQ(runShell(tool("check " + second.string() + " admin x")).status, 2);
    EXPECT_EQ(runShell(tool("probe")).output, "found\n");
}

TEST_F(KeyringTest, TwoThreadsStoringTwoSignInsBothLand)
{
    // Both sign-ins live in the same document, so each store has to read, change and write the
    // whole of it. If the two interleaved, the later write would drop the other thread's entry.
    std::thread a([&] { CameraCredentials::store("left", "pw-a", first); });
    std::thread b([&] { CameraCredentials::store("right", "pw-b", second); });
    a.join();
    b.join();
    EXPECT_EQ(runShell(tool("check " + first.string() + " left pw-a")).status, 0);
    EXPECT_EQ(runShell(tool("check " + second.string() + " right pw-b")).status, 0);
}

TEST_F(KeyringTest, WithoutAKeyringAnUpdateRefusesAndTheDocumentStays)
{
    CameraCredentials::store("admin", "pw-1", first);
    auto stored = lookupVault();

    // An unreachable keyring has to be told apart from an empty one, which probes as notFound. A
    // store that mixed them up could start a new document and lose the sign-ins already kept.
    EXPECT_EQ(runShell(tool("probe", kNoBus)).output, "unavailable\n");
    auto refused = runShell(tool("store " + second.string() + " other pw-2", kNoBus));
    EXPECT_EQ(refused.status, 1);
    // An operator's sentence, not the bus library's.
    EXPECT_EQ(refused.output, "The camera password could not be saved. The system keyring is not running. Sign in to "
                              "the desktop or start its keyring, then try again.\n");
    EXPECT_EQ(refused.output.find("pw-2"), std::string::npos);
    EXPECT_EQ(runShell(tool("check " + first.string() + " admin pw-1", kNoBus)).status, 2);

    EXPECT_EQ(lookupVault(), stored);
    EXPECT_EQ(runShell(tool("check " + first.string() + " admin pw-1")).status, 0);
}

TEST_F(KeyringTest, LegacyItemsAreReadAndDeletedByServiceAndAccount)
{
    auto account = first.string();
    // SetUp clears the vault item only, so a legacy item left in a shared keyring has to go here.
    keyring.erase(kLegacyService, account);
    EXPECT_FALSE(PalomirSecretBackend::readLegacy(kLegacyService, account));
    PalomirSecretBackend::deleteLegacy(kLegacyService, account); // missing: nothing happens

    // An item another tool made under the same attributes is the same item.
    ASSERT_EQ(runShell("printf '%s' '{\"username\":\"u\",\"password\":\"p\"}' | secret-tool store --label=legacy "
                  "service com.corbenhale.palomir.camera account " + account).status, 0);
    EXPECT_EQ(PalomirSecretBackend::readLegacy(kLegacyService, account), R"({"username":"u","password":"p"})");
    // The vault holds nothing yet, so the sign-in can come only from the legacy item; the next
    // check shows that reading it also wrote it into the vault.
    EXPECT_TRUE(CameraCredentials::credential(first)) << "taken over from the legacy item";
    EXPECT_NE(lookupVault().find(account), std::string::npos);

    PalomirSecretBackend::deleteLegacy(kLegacyService, account);
    EXPECT_FALSE(PalomirSecretBackend::readLegacy(kLegacyService, account));
}

namespace {

constexpr const char* kVaultAttributes = "service com.corbenhale.palomir.vault account secrets";

// An item another tool wrote under the vault's service and account; `schema` names the schema it
// claims (none: the attributes alone, as secret-tool writes them).
void seedVaultItem(const std::string& data, const std::string& schema = {})
{
    const auto schemaAttribute = schema.empty() ? std::string() : "xdg:schema " + schema + " ";
    // The data is placed between single quotes for the shell, so it must not contain one itself.
    ASSERT_EQ(runShell("printf '%s' '" + data + "' | secret-tool store --label=seeded " + schemaAttribute + kVaultAttributes).status, 0);
}

std::size_t vaultItemCount()
{
    const auto listing = runShell(std::string("secret-tool search --all ") + kVaultAttributes).output;
    std::size_t count = 0;
    // Each listed item opens with its path in square brackets. The loop counts the headings that
    // follow a line break, and the return adds the one at the very start of the output, which has
    // none before it: two items give 1 + 1.
    for (std::size_t at = 0; (at = listing.find("\n[/", at)) != std::string::npos; ++at)
        ++count;
    return count + (listing.starts_with("[/") ? 1 : 0);
}

} // namespace

TEST_F(KeyringTest, AStoreReplacesAnItemAnotherToolWrote)
{
    seedVaultItem("foreign");
    // The differing schema attribute makes this a second item, not a replacement of the first.
    seedVaultItem("other", "org.example.Other");
    ASSERT_EQ(vaultItemCount(), 2u);
    // The first round has to clear away both foreign items; the second has to replace the item
    // just saved without adding another.
    for (const auto* data : {"first", "second"}) {
        EXPECT_TRUE(keyring.save(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount, data).isOK());
        EXPECT_EQ(vaultItemCount(), 1u) << data;
        EXPECT_EQ(lookupVault(), data);
        const auto found = keyring.find(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount);
        EXPECT_EQ(found.data, data);
    }
}

TEST_F(KeyringTest, AReadOfSeveralItemsTakesPalomirsOwn)
{
    // Both orders, so the one that lists the foreign item first is among them.
    for (const bool ownFirst : {false, true}) {
        // Without this the items of the first round would still be there in the second, and the
        // count of 2 would not hold.
        keyring.erase(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount);
        // Service and account are the same for both items, so the schema is all that marks this
        // one as Palomir's own.
        if (ownFirst)
            seedVaultItem("own", "com.corbenhale.palomir.Secret");
        seedVaultItem("foreign", "org.example.Other");
        if (!ownFirst)
            seedVaultItem("own", "com.corbenhale.palomir.Secret");
        ASSERT_EQ(vaultItemCount(), 2u) << ownFirst;
        const auto found = keyring.find(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount);
        EXPECT_EQ(found.result, PalomirSecretBackend::Lookup::Result::found);
        EXPECT_EQ(found.data, "own") << ownFirst;
    }
}
