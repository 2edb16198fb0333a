#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace palomir::sim {

class SimDevice;

// Steps through the devices present when it was made, in the registry's order.
class SimIterator final : public IDeckLinkIterator {
public:
    SimIterator();

    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;
    DeckLinkResult Next(IDeckLink** device) override;

private:
    ~SimIterator() override;
    std::vector<SimDevice*> devices_; // one reference each
    std::size_t next_ = 0;
    std::atomic<std::uint32_t> refs_{1};
};

} // namespace palomir::sim
