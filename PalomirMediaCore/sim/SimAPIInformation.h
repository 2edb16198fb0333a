/*
 * Declares the simulator's version information object; its private destructor rules out stack
 * instances, so holders drop references instead of deleting it.
 */
#pragma once

#include "DeckLink/DeckLinkObject.h"

#include <atomic>

namespace palomir::sim {

// The simulator's version text.
class SimAPIInformation final : public DeckLinkObject<IDeckLinkAPIInformation> {
public:
    static constexpr const char* kVersion = "1.0 (simulated)";

    DeckLinkResult GetString(std::uint32_t id, DeckLinkString* value) override;

private:
    ~SimAPIInformation() override = default;
};

} // namespace palomir::sim
