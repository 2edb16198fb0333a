/*
 * Turns a tree of AMF0 values into bytes, depth first. encoded() visits the held alternative with
 * a writer that puts down a marker and then the content; for objects and arrays, appendProperties
 * calls encoded() again on each member and splices the result in. Byte order and text copying sit
 * in small helpers, and no state outlasts a call.
 */
#include "Media/AMF0Value.h"

#include <bit>
#include <cstring>

namespace palomir::RTMP {

namespace {

constexpr std::uint8_t kNumberMarker = 0x00;
constexpr std::uint8_t kBooleanMarker = 0x01;
constexpr std::uint8_t kStringMarker = 0x02;
constexpr std::uint8_t kObjectMarker = 0x03;
constexpr std::uint8_t kNullMarker = 0x05;
constexpr std::uint8_t kECMAArrayMarker = 0x08;
constexpr std::uint8_t kObjectEndMarker = 0x09;
constexpr std::uint8_t kLongStringMarker = 0x0C;
// The first length that two bytes cannot hold: 65535 bytes still go out as a short string, 65536
// as a long one.
constexpr std::size_t kShortStringLimit = 65536;

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    // Takes the highest wanted byte first: 300 in 2 bytes shifts by 8 and then by 0, giving 01 2C.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

void appendProperties(std::vector<std::uint8_t>& out, const std::vector<AMF0Value::Property>& properties)
{
    for (const auto& property : properties) {
        appendBigEndian(out, property.key.size(), 2);
        appendText(out, property.key);
        auto value = property.value.encoded();
        out.insert(out.end(), value.begin(), value.end());
    }
    // An empty key followed by the end marker closes both objects and ECMA arrays, so the object
    // {a: true} becomes 03 00 01 61 01 01 00 00 09.
    out.insert(out.end(), {0x00, 0x00, kObjectEndMarker});
}

} // namespace

AMF0Value AMF0Value::number(double number) { return {number}; }
AMF0Value AMF0Value::boolean(bool flag) { return {flag}; }
AMF0Value AMF0Value::string(std::string text) { return {std::move(text)}; }
AMF0Value AMF0Value::object(std::vector<Property> properties) { return {Object {std::move(properties)}}; }
AMF0Value AMF0Value::ecmaArray(std::vector<Property> properties) { return {ECMAArray {std::move(properties)}}; }
AMF0Value AMF0Value::null() { return {Null {}}; }

std::vector<std::uint8_t> AMF0Value::encoded() const
{
    std::vector<std::uint8_t> out;
    struct Writer {
        std::vector<std::uint8_t>& out;
        void operator()(double number)
        {
            out.push_back(kNumberMarker);
            appendBigEndian(out, std::bit_cast<std::uint64_t>(number), 8);
        }
        void operator()(bool flag) { out.insert(out.end(), {kBooleanMarker, static_cast<std::uint8_t>(flag ? 1 : 0)}); }
        void operator()(const std::string& text)
        {
            bool isShort = text.size() < kShortStringLimit;
            out.push_back(isShort ? kStringMarker : kLongStringMarker);
            appendBigEndian(out, text.size(), isShort ? 2 : 4);
            appendText(out, text);
        }
        void operator()(const Object& object)
        {
            out.push_back(kObjectMarker);
            appendProperties(out, object.properties);
        }
        void operator()(const ECMAArray& array)
        {
            out.push_back(kECMAArrayMarker);
            // The count comes ahead of the pairs, and the end marker is still written after them.
            appendBigEndian(out, array.properties.size(), 4);
            appendProperties(out, array.properties);
        }
        void operator()(const Null&) { out.push_back(kNullMarker); }
    };
    std::visit(Writer {out}, value);
    return out;
}

} // namespace palomir::RTMP
