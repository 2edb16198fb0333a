#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace palomir {

// The codec of the Stream Deck link: newline-delimited JSON, one object a line. Requests come from
// the plug-in, responses go to it. Keeps no state; what a request means is the bridge's business.
class StreamDeckProtocol {
public:
    static constexpr std::int64_t version = 1;
    // The longest request line accepted, line feed not counted.
    static constexpr std::size_t maximumLineBytes = 65536;

    struct Request {
        std::int64_t version = StreamDeckProtocol::version;
        std::string type;
        std::optional<std::string> code;
        std::optional<std::string> token;
        std::optional<std::string> action;
        std::optional<std::int64_t> value;
        std::optional<std::string> axis;
        std::optional<double> amount;

        bool operator==(const Request&) const = default;
    };

    struct Response {
        Response() = default;
        Response(std::string type, bool ok) : type(std::move(type)), ok(ok) {}

        std::int64_t version = StreamDeckProtocol::version;
        std::string type;
        bool ok = false;
        std::optional<std::string> token;
        std::optional<std::string> message;
        std::optional<std::int64_t> program;
        std::optional<std::int64_t> preview;
        std::optional<bool> recording;
        std::optional<bool> streaming;
        std::optional<bool> fadeToBlack;
        std::optional<bool> autoFocus;
        std::optional<bool> autoIris;
        std::optional<double> transitionSeconds;
        std::optional<std::string> thumbnailBase64;

        bool operator==(const Response&) const = default;
    };

    enum class Error { lineTooLarge, unsupportedVersion };

    // The line is not a request object: not JSON, a required key missing or a key of the wrong
    // JSON type. `message` says which, for traces.
    struct ReaderError {
        std::string message;

        bool operator==(const ReaderError&) const = default;
    };

    using Decoded = std::variant<Request, Error, ReaderError>;

    // One line without its line feed. Whitespace around the object (a carriage return included) is
    // accepted; optional keys holding null read as absent; unknown keys are ignored. Never throws.
    static Decoded decodeLine(std::string_view line);

    // The response as one compact JSON object and a line feed. Absent fields are left out, never
    // written as null. A response that cannot be written (a number that is not finite) becomes
    // the fixed line {"type":"error","ok":false}.
    static std::string encodeLine(const Response& response);
};

} // namespace palomir
