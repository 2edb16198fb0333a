/*
 * Drives the secret vault against an in-memory keyring and checks the document it leaves there.
 * Faults are switched on and off in the backend between calls to the static load() and update(): a
 * refused save, a keyring that cannot be reached, stored bytes that do not decode. The vault keeps
 * its contents for the whole process once they are read, so the order of seeding, loading and
 * updating decides what a test sees, and the scope object gives a test its own backend.
 */
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/MemorySecretBackend.h"

#include <gtest/gtest.h>

using namespace palomir;

namespace {

constexpr const char* kCamera = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8";

// Builds the change that update() applies to the contents. The strings are captured by value, so
// the closure outlives the arguments. Assigning through operator[] adds the id or replaces its
// entry and leaves the others alone.
PalomirSecretVault::Change setCredential(std::string id, std::string username, std::string password)
{
    return [=](PalomirSecretVault::Contents& contents) {
        contents.cameraCredentials[id] = {username, password};
    };
}

class SecretVaultTest : public ::testing::Test {
protected:
    test::MemorySecretScope scope;
    // Bound to the backend owned by scope, so scope has to be declared first: members are
    // initialised in declaration order.
    test::MemorySecretBackend& keyring = scope.backend();

    // Reads the second account under the vault's service, where bytes that could not be decoded
    // are set aside. Holds no value until something has been put there.
    std::optional<std::string> unreadable() const
    {
        return keyring.item(PalomirSecretBackend::kVaultService, PalomirSecretVault::kUnreadableAccount);
    }
};

} // namespace

TEST(VaultStatusTest, OkAndFailed)
{
    EXPECT_TRUE(PalomirVaultStatus::ok().isOK());
    EXPECT_EQ(PalomirVaultStatus::ok().code(), 0);
    EXPECT_EQ(PalomirVaultStatus::ok().message(), "saved");
    auto failed = PalomirVaultStatus::failed(-25293, "Denied.");
    EXPECT_FALSE(failed.isOK());
    EXPECT_EQ(failed.code(), -25293);
    EXPECT_EQ(failed.message(), "Denied.");
    EXPECT_EQ(failed, PalomirVaultStatus::failed(-25293, "Denied."));
    EXPECT_FALSE(failed == PalomirVaultStatus::failed(-25293, "Other."));
    // Code 0 and the text "saved" match ok() in both fields, so equality has to compare the
    // success flag too.
    EXPECT_FALSE(PalomirVaultStatus::ok() == PalomirVaultStatus::failed(0, "saved"));
}

TEST_F(SecretVaultTest, FirstUpdateCreatesTheCompactDocument)
{
    EXPECT_TRUE(PalomirSecretVault::load().empty());
    EXPECT_EQ(PalomirSecretVault::update(setCredential(kCamera, "admin", "pw\"1")), PalomirVaultStatus::ok());
    // The exact text pins the encoding: no spaces, keys in sorted order (password before
    // username), both sections present even when one is empty, and the quote in the password
    // escaped.
    EXPECT_EQ(keyring.vaultDocument(),
              std::string(R"({"cameraCredentials":{")") + kCamera + R"(":{"password":"pw\"1","username":"admin"}},"streamKeys":{}})");

    PalomirSecretVault::update([](auto& contents) { contents.streamKeys["D"] = "key"; });
    auto decoded = PalomirSecretVault::Contents::decode(*keyring.vaultDocument());
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == PalomirSecretVault::load());
    // One read serves two loads and two updates. The first load found no item, and that answer is
    // kept as well, unlike the answer from an unreachable keyring.
    EXPECT_EQ(keyring.finds(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount), 1)
        << "the keyring is read once per process";
}

TEST_F(SecretVaultTest, DocumentDecoding)
{
    // Both sections must be present and be objects, while unknown keys are ignored at either
    // level. One bad entry, such as a credential without a password or a numeric stream key,
    // rejects the whole document instead of being dropped from it.
    const std::pair<const char*, bool> documents[] = {
        {R"({"cameraCredentials": {}, "streamKeys": {}})", true},
        {R"({"cameraCredentials": {"A": {"username": "u", "password": "p", "x": 1}}, "streamKeys": {"B": "k"}, "extra": 1})", true},
        {R"({"cameraCredentials": {}})", false},
        {R"({"streamKeys": {}})", false},
        {R"({"cameraCredentials": {"A": {"username": "u"}}, "streamKeys": {}})", false},
        {R"({"cameraCredentials": {}, "streamKeys": {"B": 3}})", false},
        {R"({"cameraCredentials": [], "streamKeys": {}})", false},
        {"", false},
        {"[1,", false},
    };
    for (const auto& [document, decodes] : documents)
        EXPECT_EQ(PalomirSecretVault::Contents::decode(document).has_value(), decodes) << document;
}

TEST_F(SecretVaultTest, UndecodableDocumentIsKeptAsideBeforeItIsReplaced)
{
    // Without "streamKeys" this does not decode, although its credential looks complete.
    const std::string old = R"({"cameraCredentials": {"A": {"username": "u", "password": "p"}}})";
    keyring.put(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount, old);

    EXPECT_TRUE(PalomirSecretVault::load().empty());
    EXPECT_FALSE(unreadable()) << "reading alone changes nothing";

    // Keeping the old bytes fails: nothing is written.
    keyring.setSaveFailure(PalomirVaultStatus::failed(9, "Refused."), std::string(PalomirSecretVault::kUnreadableAccount));
    // The failure is limited to the set-aside account, so status 9 shows that this copy is
    // attempted first and that its failure stops the update before the vault item is replaced.
    EXPECT_EQ(PalomirSecretVault::update(setCredential(kCamera, "admin", "pw")), PalomirVaultStatus::failed(9, "Refused."));
    EXPECT_EQ(keyring.vaultDocument(), old);

    keyring.setSaveFailure(std::nullopt);
    EXPECT_TRUE(PalomirSecretVault::update(setCredential("B", "u2", "p2")).isOK());
    EXPECT_EQ(unreadable(), old);
    auto now = PalomirSecretVault::Contents::decode(*keyring.vaultDocument());
    ASSERT_TRUE(now);
    // The two are kCamera, kept in the process from the refused update, and "B". "A" is not among
    // them, since the old document never decoded.
    EXPECT_EQ(now->cameraCredentials.size(), 2u) << "empty contents plus both changes";

    keyring.put(PalomirSecretBackend::kVaultService, PalomirSecretVault::kUnreadableAccount, "marker");
    PalomirSecretVault::update(setCredential("C", "u3", "p3"));
    EXPECT_EQ(unreadable(), "marker") << "kept once, not at every update";
}

TEST_F(SecretVaultTest, FailedWriteIsReportedAndTheProcessKeepsTheChange)
{
    PalomirSecretVault::update(setCredential("A", "u", "p"));
    auto before = keyring.vaultDocument();
    keyring.setSaveFailure(PalomirVaultStatus::failed(-25308, "User interaction is not allowed."));
    EXPECT_EQ(PalomirSecretVault::update(setCredential("B", "u", "p")),
              PalomirVaultStatus::failed(-25308, "User interaction is not allowed."));
    EXPECT_EQ(keyring.vaultDocument(), before);
    // The process now holds "A" and "B" while the keyring holds only "A"; the returned status is
    // what tells the caller that the two differ.
    EXPECT_EQ(PalomirSecretVault::load().cameraCredentials.count("B"), 1u);

    keyring.setSaveFailure(std::nullopt);
    // The byte 0xFF never occurs in UTF-8, so the JSON text cannot be built. The error comes from
    // encoding, with the backend's own failure already switched off.
    EXPECT_EQ(PalomirSecretVault::update(setCredential(kCamera, "u", "bad\xff")),
              PalomirVaultStatus::failed(-1, "The secret store could not be encoded."));
    EXPECT_EQ(keyring.vaultDocument(), before);
}

TEST_F(SecretVaultTest, UnavailableKeyringIsNeverTakenForAnEmptyOne)
{
    keyring.put(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount,
                R"({"cameraCredentials": {"A": {"username": "u", "password": "p"}}, "streamKeys": {"S": "k"}})");
    auto locked = PalomirVaultStatus::failed(2, "The keyring is locked.");
    keyring.setUnavailable(locked);

    EXPECT_TRUE(PalomirSecretVault::load().empty());
    // A failed read drops the change, where a failed write keeps it. Going on from empty contents
    // would replace "A" and "S" with a document holding only "B".
    EXPECT_EQ(PalomirSecretVault::update(setCredential("B", "u", "p")), locked);
    EXPECT_EQ(keyring.saves(), 0) << "nothing written over the stored document";

    keyring.setUnavailable(std::nullopt);
    auto contents = PalomirSecretVault::load();
    EXPECT_EQ(contents.cameraCredentials.count("A"), 1u) << "the empty answer was not cached";
    EXPECT_EQ(contents.cameraCredentials.count("B"), 0u) << "the refused change was not kept";
    EXPECT_EQ(contents.streamKeys.at("S"), "k");
}

TEST_F(SecretVaultTest, LegacyItems)
{
    EXPECT_FALSE(PalomirSecretBackend::readLegacy("com.corbenhale.palomir.camera", kCamera));
    // No such item is stored yet, so the delete has to cope with an absent one.
    PalomirSecretBackend::deleteLegacy("com.corbenhale.palomir.camera", kCamera);
    keyring.put("com.corbenhale.palomir.camera", kCamera, "data");
    EXPECT_EQ(PalomirSecretBackend::readLegacy("com.corbenhale.palomir.camera", kCamera), "data");
    keyring.setUnavailable(PalomirVaultStatus::failed(1, "No service."));
    // The item is still there, but an unreachable keyring reads as absent: readLegacy() does not
    // tell its caller which of the two it was.
    EXPECT_FALSE(PalomirSecretBackend::readLegacy("com.corbenhale.palomir.camera", kCamera));
}
