#pragma once

#include "DeckLink/DeckLinkAPI.h"

#include <atomic>
#include <cstdint>

namespace palomir {

// The reference counting of an object that answers only its own interface: QueryInterface gives
// none, Release deletes the object with its last reference.
template <typename Interface>
class DeckLinkObject : public Interface {
public:
    DeckLinkResult QueryInterface(const DeckLinkIID&, void** out) override
    {
        if (out)
            *out = nullptr;
        return kDeckLinkNoInterface;
    }
    std::uint32_t AddRef() override { return ++refCount_; }
    std::uint32_t Release() override
    {
        std::uint32_t left = --refCount_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~DeckLinkObject() override = default;

private:
    std::atomic<std::uint32_t> refCount_{1};
};

} // namespace palomir
