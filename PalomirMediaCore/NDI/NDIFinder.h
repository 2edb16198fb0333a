#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace palomir {

class NDILibrary;

// Lists the NDI sources the runtime knows. Names and URLs stay valid until the next refresh.
class NDIFinder {
public:
    // None when the runtime is absent or refuses the finder.
    static std::unique_ptr<NDIFinder> make(NDILibrary& library);
    ~NDIFinder();
    NDIFinder(const NDIFinder&) = delete;
    NDIFinder& operator=(const NDIFinder&) = delete;

    // Takes the runtime's current list without waiting; answers the count it reported.
    std::uint32_t refresh();
    // The stored text at that position, an empty text out of range.
    const char* name(std::uint32_t index) const;
    const char* url(std::uint32_t index) const;

private:
    NDIFinder(NDILibrary& library, void* instance);

    NDILibrary& library_;
    void* instance_;
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
    std::vector<std::string> urls_;
};

} // namespace palomir
