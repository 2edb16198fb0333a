// A second process for the keyring tests: it reaches the keyring through the same code as the
// application, so a test can see what another run of the program would see.
//   vault_tool store ID USER PASSWORD   exit 0 saved, 1 refused (the sentence on stderr)
//   vault_tool check ID USER PASSWORD   exit 0 same sign-in, 1 another one, 2 none
//   vault_tool probe                    prints found, notFound or unavailable for the vault item
#include "Camera/CameraCredentials.h"
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"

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
    if (argc != 5)
        return kUsage;
    auto id = UUID::parse(argv[2]);
    if (!id)
        return kUsage;
    if (command == "store")
        return store(*id, argv[3], argv[4]);
    if (command == "check")
        return check(*id, argv[3], argv[4]);
    return kUsage;
}
