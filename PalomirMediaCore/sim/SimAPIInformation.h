#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>

namespace palomir::sim {

// The simulator's version text.
class SimAPIInformation final : public IDeckLinkAPIInformation {
public:
    static constexpr const char* kVersion = "1.0 (simulated)";

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    DeckLinkResult GetString(std::uint32_t id, DeckLinkString* value) override;

private:
    ~SimAPIInformation() override = default;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
