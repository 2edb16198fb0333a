#pragma once

#include <string_view>

namespace palomir::test {

// The accepted connection a scripted camera's script talks on. The camera owns the descriptor.
class CameraConnection {
public:
    explicit CameraConnection(int fd) : fd_(fd) {}
    void send(std::string_view bytes);
    // An orderly end (FIN), or a reset (RST).
    void close();
    void reset();
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace palomir::test
