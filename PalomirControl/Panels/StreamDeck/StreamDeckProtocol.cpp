/*
 * Decoding goes from cheap to specific: length, JSON syntax, object shape, keys and their types,
 * and the version last. The read() overloads convert one value each, and readRequired() and
 * readOptional() add the rule for absent keys and name the failing key in the error. Encoding
 * starts from a fixed error line and replaces it only when the whole response could be written, so
 * each call yields one line with its line feed.
 */
#include "Panels/StreamDeck/StreamDeckProtocol.h"

#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace palomir {

namespace {

using nlohmann::json;

// Carries no line feed, since encodeLine() adds one to whichever line it returns.
constexpr const char* kUnwritableLine = "{\"type\":\"error\",\"ok\":false}";

// The value under key, or null when the key is absent or holds null: both read as "no value".
const json* present(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Each reader leaves `out` alone and returns false when the value has the wrong JSON type.
bool read(const json& value, std::string& out)
{
    if (!value.is_string())
        return false;
    out = value.get<std::string>();
    return true;
}

bool read(const json& value, std::int64_t& out)
{
    // Tested first because is_number_integer() is true for unsigned values too, and converting a
    // large one would wrap: 9223372036854775807 is accepted, 9223372036854775808 is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    // A number written with a fraction is a float to the parser, so 3.0 is refused here.
    if (!value.is_number_integer())
        return false;
    out = value.get<std::int64_t>();
    return true;
}

bool read(const json& value, double& out)
{
    // Whole numbers pass as well: 2 reads as 2.0.
    if (!value.is_number())
        return false;
    out = value.get<double>();
    return true;
}

template <typename T>
bool readRequired(const json& object, const char* key, T& out, std::string& error)
{
    const json* value = present(object, key);
    if (!value) {
        error = std::string("missing key \"") + key + "\"";
        return false;
    }
    if (!read(*value, out)) {
        error = std::string("key \"") + key + "\" has the wrong type";
        return false;
    }
    return true;
}

template <typename T>
bool readOptional(const json& object, const char* key, std::optional<T>& out, std::string& error)
{
    const json* value = present(object, key);
    if (!value)
        return true;
    // Read into a local first, so a value of the wrong type leaves `out` empty.
    T parsed {};
    if (!read(*value, parsed)) {
        error = std::string("key \"") + key + "\" has the wrong type";
        return false;
    }
    out = std::move(parsed);
    return true;
}

template <typename T>
void writeOptional(nlohmann::ordered_json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

bool isWritable(const StreamDeckProtocol::Response& response)
{
    // nlohmann would write NaN or infinity as null without throwing, so it has to be caught before
    // dump(). This is the response's only floating-point field.
    return !response.transitionSeconds || std::isfinite(*response.transitionSeconds);
}

} // namespace

StreamDeckProtocol::Decoded StreamDeckProtocol::decodeLine(std::string_view line)
{
    // Checked before parsing, so an overlong line costs no parse; exactly 65536 bytes still pass.
    if (line.size() > maximumLineBytes)
        return Error::lineTooLarge;
    const json object = JSONValue::parse(line);
    if (object.is_discarded())
        return ReaderError {"the line is not JSON"};
    if (!object.is_object())
        return ReaderError {"the line is not a JSON object"};

    Request request;
    std::string error;
    // The chain stops at the first failure, so `error` names the first bad key in this order.
    const bool complete = readRequired(object, "version", request.version, error)
        && readRequired(object, "type", request.type, error)
        && readOptional(object, "code", request.code, error)
        && readOptional(object, "token", request.token, error)
        && readOptional(object, "action", request.action, error)
        && readOptional(object, "value", request.value, error)
        && readOptional(object, "axis", request.axis, error)
        && readOptional(object, "amount", request.amount, error);
    if (!complete)
        return ReaderError {error};
    // Comes after the key checks: a line with version 2 and a numeric "type" gives a ReaderError,
    // not unsupportedVersion.
    if (request.version != version)
        return Error::unsupportedVersion;
    return request;
}

std::string StreamDeckProtocol::encodeLine(const Response& response)
{
    // Stays in place when the number is not finite or dump() throws.
    std::string line = kUnwritableLine;
    if (isWritable(response)) {
        // The ordered variant keeps the keys in the order they are set below; plain json would
        // sort them.
        nlohmann::ordered_json object;
        object["version"] = response.version;
        object["type"] = response.type;
        object["ok"] = response.ok;
        writeOptional(object, "token", response.token);
        writeOptional(object, "message", response.message);
        writeOptional(object, "program", response.program);
        writeOptional(object, "preview", response.preview);
        writeOptional(object, "recording", response.recording);
        writeOptional(object, "streaming", response.streaming);
        writeOptional(object, "fadeToBlack", response.fadeToBlack);
        writeOptional(object, "autoFocus", response.autoFocus);
        writeOptional(object, "autoIris", response.autoIris);
        writeOptional(object, "transitionSeconds", response.transitionSeconds);
        writeOptional(object, "thumbnailBase64", response.thumbnailBase64);
        try {
            // Without an indent dump() stays on one line and escapes line feeds inside strings, so
            // the one added below is the only one.
            line = object.dump();
        } catch (const nlohmann::json::exception&) {
            // Text that is not UTF-8 cannot be written as JSON.
        }
    }
    line.push_back('\n');
    return line;
}

} // namespace palomir
