// A second process for the keyring tests: it reaches the keyring through the same code as the
// application, so a test can see what another run of the program would see.
//   vault_tool store ID USER PASSWORD   exit 0 saved, 1 refused (the sentence on stderr)
//   vault_tool check ID USER PASSWORD   exit 0 same sign-in, 1 another one, 2 none
//   vault_tool probe                    prints found, notFound or unavailable for the vault item
//   vault_tool store-key ID KEY         exit 0 saved, 1 refused (the sentence on stderr)
//   vault_tool check-key ID KEY         exit 0 same stream key, 1 another one, 2 none
// Keys and passwords are never printed.
#include "Camera/CameraCredentials.h"
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"
#include "System/StreamKeys.h"

#include <cstdio>
#include <string>

using namespace palomir;

namespace {

constexpr int kUsage = 64;

int store(const UUID& id, const std::string& username, const std::string& password)
{
    try {
        CameraCredentials::store(username, password, id);
        return 0;
    } catch (const PalomirSecretStoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int storeKey(const UUID& id, const std::string& key)
{
    try {
        StreamKeys::store(key, id);
        return 0;
    } catch (const PalomirSecretStoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int checkKey(const UUID& id, const std::string& key)
{
    auto found = StreamKeys::key(id);
    if (!found)
        return 2;
    return *found == key ? 0 : 1;
}

int check(const UUID& id, const std::string& username, const std::string& password)
{
    auto found = CameraCredentials::credential(id);
    if (!found)
        return 2;
    return found->username == username && found->password == password ? 0 : 1;
}

int probe()
{
    using Result = PalomirSecretBackend::Lookup::Result;
    switch (PalomirSecretBackend::read().result) {
    case Result::found: std::puts("found"); break;
    case Result::notFound: std::puts("notFound"); break;
    case Result::unavailable: std::puts("unavailable"); break;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "probe" && argc == 2)
        return probe();
    auto id = argc > 2 ? UUID::parse(argv[2]) : std::nullopt;
    if (!id)
        return kUsage;
    if (argc == 4 && command == "store-key")
        return storeKey(*id, argv[3]);
    if (argc == 4 && command == "check-key")
        return checkKey(*id, argv[3]);
    if (argc != 5)
        return kUsage;
    if (command == "store")
        return store(*id, argv[3], argv[4]);
    if (command == "check")
        return check(*id, argv[3], argv[4]);
    return kUsage;
}
