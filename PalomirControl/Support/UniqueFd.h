/*
 * Ties a descriptor's lifetime to one object; copying is ruled out because two owners would each
 * close the same number.
 */
#pragma once

namespace palomir {

// Owns one file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    // Gives up ownership without closing, so the caller must close the result.
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

} // namespace palomir
