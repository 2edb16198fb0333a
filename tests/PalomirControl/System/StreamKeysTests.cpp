/*
 * Checks that the stream keys a run serves and the keyring's stored document stay in step when the
 * keyring refuses a write, cannot be read or is given a key it cannot encode. The tests act
 * through StreamKeys on an in-memory keyring, then compare what StreamKeys::key answers with the
 * decoded document. Stream keys and camera credentials share that one document, so a later,
 * successful credentials save shows whether a failed step left something behind that goes out with
 * the next write.
 */
#include "System/StreamKeys.h"

#include "Camera/CameraCredentials.h"
#include "System/PalomirSecretStoreError.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/MemorySecretBackend.h"

#include <gtest/gtest.h>

using namespace palomir;

namespace {

constexpr const char* kOldKey = "live_old-0001";
constexpr const char* kNewKey = "live_new-0002";

class StreamKeysTest : public ::testing::Test {
protected:
    // Must stay above keyring: members are initialised in declaration order, and keyring refers to
    // the backend this scope holds.
    test::MemorySecretScope scope;
    test::MemorySecretBackend& keyring = scope.backend();
    UUID destination = *UUID::parse("5D6E7F80-91A2-4B3C-8D4E-5F60718293A4");
    UUID camera = *UUID::parse("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

    // The keyring's own document, as another run of the program would read it.
    PalomirSecretVault::Contents stored() const
    {
        // A missing document and one that does not decode both come back as empty contents, so a
        // count of 0 proves something only beside a check that another entry did arrive.
        auto document = keyring.vaultDocument();
        auto contents = document ? PalomirSecretVault::Contents::decode(*document) : std::nullopt;
        return contents.value_or(PalomirSecretVault::Contents{});
    }

    // Stores the key while the keyring refuses every write; the error's sentence.
    std::string refusedStore(const std::string& key)
    {
        keyring.setSaveFailure(PalomirVaultStatus::failed(-25308, "The keyring refused the item."));
        std::string sentence;
        try {
            StreamKeys::store(key, destination);
            // ADD_FAILURE does not leave the function, so the save failure below is still lifted
            // and the caller gets an empty sentence.
            ADD_FAILURE() << "a refused write must throw";
        } catch (const PalomirSecretStoreError& error) {
            EXPECT_EQ(error.subject(), "stream key");
            sentence = error.what();
        }
        // Lifted before returning, so that the caller's next save reaches the keyring.
        keyring.setSaveFailure(std::nullopt);
        return sentence;
    }
};

} // namespace

TEST_F(StreamKeysTest, RefusedStoreThrowsAndTheOldKeyStays)
{
    StreamKeys::store(kOldKey, destination);
    EXPECT_EQ(refusedStore(kNewKey), "The stream key could not be saved. The keyring refused the item.");
    EXPECT_EQ(StreamKeys::key(destination), kOldKey) << "the unsaved key is never served";

    // Saving an unrelated secret rewrites the shared document; a refused key still held in memory
    // would be written along with it.
    CameraCredentials::store("admin", "pw", camera);
    EXPECT_EQ(stored().streamKeys.at(destination.string()), kOldKey) << "nor written by the next write";
}

TEST_F(StreamKeysTest, RefusedFirstStoreLeavesNoKey)
{
    EXPECT_FALSE(refusedStore(kNewKey).empty());
    EXPECT_EQ(StreamKeys::key(destination), std::nullopt);

    CameraCredentials::store("admin", "pw", camera);
    EXPECT_EQ(stored().streamKeys.count(destination.string()), 0u);
    // Shows that the credentials save did land, so the missing stream key above is not just an
    // empty document.
    EXPECT_EQ(stored().cameraCredentials.count(camera.string()), 1u);
}

TEST_F(StreamKeysTest, KeyringUnavailableAtFirstUseThenRefusingLosesNoOtherSecret)
{
    const UUID other = *UUID::parse("00000000-0000-4000-8000-0000000000C3");
    // Puts the document straight into the keyring, past StreamKeys, so the run starts with one
    // camera sign-in and one stream key it has not yet read.
    keyring.put(PalomirSecretBackend::kVaultService, PalomirSecretBackend::kVaultAccount,
                R"({"cameraCredentials":{"00000000-0000-4000-8000-0000000000A1":{"password":"p","username":"u"}},)"
                R"("streamKeys":{"00000000-0000-4000-8000-0000000000C3":"live_other"}})");

    // The order matters: the first read happens while the keyring is unavailable, and the run must
    // not take that empty answer for the real contents once the keyring can be read again.
    keyring.setUnavailable(PalomirVaultStatus::failed(2, "The keyring is locked."));
    EXPECT_EQ(StreamKeys::key(destination), std::nullopt);
    EXPECT_EQ(StreamKeys::key(other), std::nullopt) << "an unavailable keyring reads as empty";
    EXPECT_FALSE(refusedStore(kNewKey).empty()) << "still unavailable";
    keyring.setUnavailable(std::nullopt);
    EXPECT_FALSE(refusedStore(kNewKey).empty()) << "readable now, but the write is refused";

    CameraCredentials::store("admin", "pw", camera);
    auto contents = stored();
    // The seeded sign-in plus the one just saved. Had the earlier empty reading been kept as the
    // truth, this save would have replaced the document and left 1 sign-in and no stream key.
    EXPECT_EQ(contents.cameraCredentials.size(), 2u);
    EXPECT_EQ(contents.streamKeys.size(), 1u);
    EXPECT_EQ(contents.streamKeys.at(other.string()), "live_other");
    EXPECT_EQ(StreamKeys::key(destination), std::nullopt);
}

TEST_F(StreamKeysTest, UnencodableKeyIsRefusedLikeAWriteFailure)
{
    StreamKeys::store(kOldKey, destination);
    try {
        // The byte 0xff cannot occur in UTF-8, so the JSON document cannot be built. No save
        // failure is set here, so the error comes from the encoding and not from the keyring's
        // refusal.
        StreamKeys::store("bad\xff", destination);
        ADD_FAILURE() << "an unencodable key must throw";
    } catch (const PalomirSecretStoreError& error) {
        EXPECT_EQ(error.status(), PalomirVaultStatus::failed(-1, "The secret store could not be encoded."));
        EXPECT_STREQ(error.what(), "The stream key could not be saved. The secret store could not be encoded.");
    }
    EXPECT_EQ(StreamKeys::key(destination), kOldKey);
}

TEST_F(StreamKeysTest, RefusedRemovalStillHoldsForTheRun)
{
    StreamKeys::store(kOldKey, destination);
    keyring.setSaveFailure(PalomirVaultStatus::failed(1, "Refused."));
    // Unlike store, a refused remove does not throw; the key is gone for this run although the
    // keyring still holds it.
    StreamKeys::remove(destination);
    EXPECT_EQ(StreamKeys::key(destination), std::nullopt);
    keyring.setSaveFailure(std::nullopt);
    CameraCredentials::store("admin", "pw", camera);
    // The removal outlived the refusal: the next write that succeeds also drops the key from the
    // document.
    EXPECT_EQ(stored().streamKeys.count(destination.string()), 0u);
}
