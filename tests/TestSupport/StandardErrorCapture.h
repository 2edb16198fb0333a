#pragma once

#include <string>

namespace palomir::test {

// Sends standard error to a temporary file while alive, with PALOMIR_TRACE set, and gives back
// what was written.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace palomir::test
