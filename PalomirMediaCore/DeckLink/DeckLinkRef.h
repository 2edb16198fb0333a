#pragma once

#include <utility>

namespace palomir {

// Owns one reference to a capture-card interface and releases it once.
template <typename T>
class DeckLinkRef {
public:
    DeckLinkRef() = default;
    explicit DeckLinkRef(T* adopted) : object_(adopted) {}
    DeckLinkRef(DeckLinkRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    DeckLinkRef& operator=(DeckLinkRef&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    DeckLinkRef(const DeckLinkRef&) = delete;
    DeckLinkRef& operator=(const DeckLinkRef&) = delete;
    ~DeckLinkRef() { reset(); }

    void reset(T* adopted = nullptr)
    {
        if (object_)
            object_->Release();
        object_ = adopted;
    }
    // For out-parameters: releases what is held and hands out the slot.
    T** put()
    {
        reset();
        return &object_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

} // namespace palomir
