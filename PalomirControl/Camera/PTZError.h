#pragma once

#include "Camera/CameraProtocol.h"

#include <cstdint>
#include <exception>
#include <string>

namespace palomir {

// A camera control failure; what() is the sentence the pages show unchanged.
class PTZError : public std::exception {
public:
    enum class Kind : std::uint8_t { invalidHost, invalidPreset, unsupportedProtocol, transportFailure, notAuthorised, badResponse };

    static PTZError invalidHost(std::string host);
    static PTZError invalidPreset(std::int64_t preset);
    static PTZError unsupportedProtocol(CameraProtocol protocol);
    // The message is the sentence, unchanged.
    static PTZError transportFailure(std::string message);
    static PTZError notAuthorised();
    static PTZError badResponse();

    Kind kind() const { return kind_; }
    const std::string& errorDescription() const { return sentence_; }
    const char* what() const noexcept override { return sentence_.c_str(); }

    // Same case with equal payloads.
    friend bool operator==(const PTZError& a, const PTZError& b);

private:
    PTZError(Kind kind, std::string text = {}, std::int64_t preset = 0, CameraProtocol protocol = {});

    Kind kind_;
    std::string text_; // the host or the transport's message
    std::int64_t preset_;
    CameraProtocol protocol_;
    std::string sentence_;
};

} // namespace palomir
