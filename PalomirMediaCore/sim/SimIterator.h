#pragma once

#include "DeckLink/DeckLinkObject.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace palomir::sim {

class SimDevice;

// Steps through the devices present when it was made, in the registry's order.
class SimIterator final : public DeckLinkObject<IDeckLinkIterator> {
public:
    SimIterator();

    DeckLinkResult Next(IDeckLink** device) override;

private:
    ~SimIterator() override;
    std::vector<SimDevice*> devices_; // one reference each
    std::size_t next_ = 0;
};

} // namespace palomir::sim
