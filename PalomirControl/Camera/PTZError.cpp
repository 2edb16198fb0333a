/*
 * Builds camera failures through one factory per kind, each filling only the payload that kind
 * uses and leaving the rest at its default. The sentence is composed once, during construction, so
 * what() can hand out a pointer into the stored string.
 */
#include "Camera/PTZError.h"

namespace palomir {

namespace {

std::string sentenceFor(PTZError::Kind kind, const std::string& text, std::int64_t preset, CameraProtocol protocol)
{
    switch (kind) {
    case PTZError::Kind::invalidHost:
        return text + " is not a usable camera address.";
    case PTZError::Kind::invalidPreset:
        return "Preset " + std::to_string(preset) + " is outside the range this camera accepts.";
    case PTZError::Kind::unsupportedProtocol:
        return std::string(protocol.title()) + " does not support that command.";
    case PTZError::Kind::transportFailure:
        return text;
    case PTZError::Kind::notAuthorised:
        return "The camera rejected the user name or password.";
    case PTZError::Kind::badResponse:
        return "The camera did not answer as expected.";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

} // namespace

// The parameter text is already moved from when the sentence is built, so sentenceFor reads the
// members. That relies on sentence_ being declared last, because members are initialised in
// declaration order.
PTZError::PTZError(Kind kind, std::string text, std::int64_t preset, CameraProtocol protocol)
    : kind_(kind), text_(std::move(text)), preset_(preset), protocol_(protocol),
      sentence_(sentenceFor(kind_, text_, preset_, protocol_))
{
}

PTZError PTZError::invalidHost(std::string host) { return PTZError(Kind::invalidHost, std::move(host)); }
PTZError PTZError::invalidPreset(std::int64_t preset) { return PTZError(Kind::invalidPreset, {}, preset); }
PTZError PTZError::unsupportedProtocol(CameraProtocol protocol) { return PTZError(Kind::unsupportedProtocol, {}, 0, protocol); }
PTZError PTZError::transportFailure(std::string message) { return PTZError(Kind::transportFailure, std::move(message)); }
PTZError PTZError::notAuthorised() { return PTZError(Kind::notAuthorised); }
PTZError PTZError::badResponse() { return PTZError(Kind::badResponse); }

bool operator==(const PTZError& a, const PTZError& b)
{
    // The sentence is not compared because it follows from these four.
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.preset_ == b.preset_ && a.protocol_ == b.protocol_;
}

} // namespace palomir
