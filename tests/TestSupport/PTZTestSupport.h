#pragma once

#include "Camera/PTZError.h"
#include "TestSupport/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace palomir::test {

// The kind of PTZError the operation threw; a test failure when it threw nothing.
inline PTZError::Kind failureKind(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const PTZError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the operation did not fail";
    return PTZError::Kind::invalidHost;
}

// Sets PALOMIR_TRACE (empty) or clears it for one test; cleared again afterwards.
struct TraceSwitch {
    explicit TraceSwitch(bool on)
    {
        if (on)
            ::setenv("PALOMIR_TRACE", "", 1);
        else
            ::unsetenv("PALOMIR_TRACE");
    }
    ~TraceSwitch() { ::unsetenv("PALOMIR_TRACE"); }
};

} // namespace palomir::test
