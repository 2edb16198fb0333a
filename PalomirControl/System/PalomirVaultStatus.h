#pragma once

#include <cstdint>
#include <string>

namespace palomir {

// The result of a write to the system keyring: ok, or failed with the keyring's code and its
// sentence for the user.
class PalomirVaultStatus {
public:
    static PalomirVaultStatus ok() { return PalomirVaultStatus(true, 0, {}); }
    static PalomirVaultStatus failed(std::int32_t code, std::string message)
    {
        return PalomirVaultStatus(false, code, std::move(message));
    }

    bool isOK() const { return ok_; }
    // 0 for ok.
    std::int32_t code() const { return code_; }
    // "saved" for ok, else the failure's sentence.
    std::string message() const { return ok_ ? "saved" : message_; }

    friend bool operator==(const PalomirVaultStatus&, const PalomirVaultStatus&) = default;

private:
    PalomirVaultStatus(bool ok, std::int32_t code, std::string message)
        : ok_(ok), code_(code), message_(std::move(message)) {}

    bool ok_;
    std::int32_t code_;
    std::string message_;
};

} // namespace palomir
