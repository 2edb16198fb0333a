#pragma once

#include "Core/StateFacet.h"

#include <concepts>
#include <utility>

namespace palomir {

// One published field of a state facet: reading is free, and a set that changes the value tells
// the facet (a set to an equal value tells nothing, so an unchanged restore redraws nothing).
template <class T>
class Published {
public:
    Published(StateFacet& facet, T initial) : facet_(facet), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Answers whether the value changed.
    bool set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value_ == value)
                return false;
        }
        value_ = std::move(value);
        facet_.noteChange();
        return true;
    }

    // Changes the value in place, then tells the facet: for containers edited an entry at a time.
    template <class Edit>
    void modify(Edit edit)
    {
        edit(value_);
        facet_.noteChange();
    }

private:
    StateFacet& facet_;
    T value_;
};

} // namespace palomir
