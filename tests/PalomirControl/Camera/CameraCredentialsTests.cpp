#include "Camera/CameraCredentials.h"
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"
#include "TestSupport/MemorySecretBackend.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace palomir;

namespace {

constexpr const char* kNewestLegacy = "com.corbenhale.palomir.camera";
constexpr const char* kOldestLegacy = "com.quillmarsh.tarn.camera";

// Sign-ins are compared without printing them: a failure message never shows a password.
bool holds(const std::optional<CameraCredentials::Credential>& found, const char* username, const char* password)
{
    return found && found->username == username && found->password == password;
}

class CameraCredentialsTest : public ::testing::Test {
protected:
    test::MemorySecretScope scope;
    test::MemorySecretBackend& keyring = scope.backend();
    UUID id = UUID::random();
    std::string account = id.string();

    nlohmann::json vault() const { return nlohmann::json::parse(keyring.vaultDocument().value_or("null")); }
};

} // namespace

// A camera without a sign-in costs the keyring one search, not one per look-up; while the keyring
// cannot answer nothing is kept, and a saved sign-in replaces the miss, also when the save fails.
TEST_F(CameraCredentialsTest, AMissIsCachedOnceTheKeyringAnsweredUntilASignInIsSaved)
{
    keyring.setUnavailable(PalomirVaultStatus::failed(2, "The keyring is locked."));
    EXPECT_FALSE(CameraCredentials::credential(id));
    EXPECT_FALSE(CameraCredentials::credential(id));
    EXPECT_EQ(keyring.finds(kOldestLegacy, account), 2);
    EXPECT_FALSE(CameraCredentials::isCached(id));
    keyring.setUnavailable(std::nullopt);

    EXPECT_FALSE(CameraCredentials::credential(id));
    EXPECT_TRUE(CameraCredentials::isCached(id));
    EXPECT_FALSE(CameraCredentials::credential(id));
    EXPECT_EQ(keyring.finds(kNewestLegacy, account), 3);
    EXPECT_EQ(keyring.finds(kOldestLegacy, account), 3) << "the second miss is answered from memory";
    EXPECT_FALSE(keyring.vaultDocument()) << "a miss writes nothing";

    keyring.setSaveFailure(PalomirVaultStatus::failed(5, "Access denied."));
    EXPECT_THROW(CameraCredentials::store("admin", "pw-0", id), PalomirSecretStoreError);
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "admin", "pw-0")) << "the vault's memory holds it";
    keyring.setSaveFailure(std::nullopt);
    CameraCredentials::store("admin", "pw-1", id);
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "admin", "pw-1"));
}

TEST_F(CameraCredentialsTest, StoredSignInIsServedFromMemoryAndKeptInTheVault)
{
    CameraCredentials::store("admin", "pw-1", id);
    EXPECT_EQ(vault()["cameraCredentials"][account], nlohmann::json({{"username", "admin"}, {"password", "pw-1"}}));

    // Another process: a cold cache reads the vault once, then answers from memory.
    CameraCredentials::discardCache();
    PalomirSecretVault::discardCache();
    auto vaultReads = [&] { return keyring.finds(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount); };
    int before = vaultReads();
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "admin", "pw-1"));
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "admin", "pw-1"));
    EXPECT_EQ(vaultReads(), before + 1);
    EXPECT_EQ(keyring.finds(kNewestLegacy, account), 0);
}

TEST_F(CameraCredentialsTest, LegacySignInIsTakenOverAndFoundAgainAfterRemoval)
{
    keyring.put("com.corbenhale.tarn.camera", account, "not json");
    keyring.put(kOldestLegacy, account, R"({"username": "old", "password": "pw-old"})");

    EXPECT_TRUE(holds(CameraCredentials::credential(id), "old", "pw-old"));
    EXPECT_EQ(vault()["cameraCredentials"][account]["username"], "old");
    EXPECT_TRUE(keyring.item(kOldestLegacy, account)) << "the legacy item stays";
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "old", "pw-old"));
    EXPECT_EQ(keyring.finds(kOldestLegacy, account), 1) << "the second look-up is served from the cache";

    keyring.put(kNewestLegacy, account, R"({"username": "newest", "password": "pw-new"})");
    CameraCredentials::remove(id);
    EXPECT_FALSE(vault()["cameraCredentials"].contains(account));
    EXPECT_FALSE(keyring.item(kNewestLegacy, account)) << "only the newest legacy service is deleted";
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "old", "pw-old"));
}

TEST_F(CameraCredentialsTest, RefusedStoreThrowsAndKeepsTheCachedSignIn)
{
    UUID uncached = UUID::random();
    CameraCredentials::store("admin", "pw-1", id);
    keyring.setSaveFailure(PalomirVaultStatus::failed(5, "Access denied."));

    for (const auto& target : {id, uncached}) {
        try {
            CameraCredentials::store("admin", "pw-2", target);
            ADD_FAILURE() << "the store should have thrown";
        } catch (const PalomirSecretStoreError& error) {
            EXPECT_EQ(error.subject(), "camera password");
            EXPECT_EQ(error.status(), PalomirVaultStatus::failed(5, "Access denied."));
            EXPECT_STREQ(error.what(), "The camera password could not be saved. Access denied.");
        }
    }
    EXPECT_TRUE(holds(CameraCredentials::credential(id), "admin", "pw-1"));
    EXPECT_TRUE(holds(CameraCredentials::credential(uncached), "admin", "pw-2"))
        << "the vault's in-memory contents hold the change for the rest of the run";
    EXPECT_EQ(vault()["cameraCredentials"].size(), 1u);
}

TEST_F(CameraCredentialsTest, WarmReadsTheVaultOnceAndFillsTheCache)
{
    CameraCredentials::warm({}).get();
    EXPECT_EQ(keyring.finds(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount), 1);

    keyring.put(kOldestLegacy, account, R"({"username": "u", "password": "p"})");
    CameraCredentials::warm({id}).get();
    EXPECT_TRUE(holds(CameraCredentials::credentialOffActor(id).get(), "u", "p"));
    EXPECT_EQ(keyring.finds(kOldestLegacy, account), 1);
}

namespace {

// The worker of the look-up below, and whether exit has begun.
std::thread lateLookUp;
std::atomic<bool> exiting {false};

// Registered before the sign-in stores are first used, so it runs after anything of theirs that
// exit destroys: the look-up then reads what a worker finds at that moment.
void lookUpWhileExiting()
{
    exiting = true;
    lateLookUp.join();
}

// A look-up posted at start-up that is still running as the process exits. Ends the process: 0
// when the look-up answered from the stores it found.
[[noreturn]] void lookUpAsTheProcessExits()
{
    std::atexit(lookUpWhileExiting);
    // Kept, as the application's keyring is, to the end.
    static auto* scope = new test::MemorySecretScope;
    (void)scope;
    const UUID id = UUID::random();
    CameraCredentials::store("admin", "pw-1", id);
    lateLookUp = std::thread([id] {
        while (!exiting)
            std::this_thread::yield();
        if (!holds(CameraCredentials::credential(id), "admin", "pw-1"))
            std::_Exit(1);
    });
    std::exit(0);
}

} // namespace

// Exit handlers run while workers may still look a sign-in up: the stores they reach outlive them.
TEST(CameraCredentials, ALookUpStillRunningAtExitFindsItsStores)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(lookUpAsTheProcessExits(), ::testing::ExitedWithCode(0), "");
}
