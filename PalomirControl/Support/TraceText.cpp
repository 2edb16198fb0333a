/*
 * Builds printable text from raw bytes by three independent routes: escaping, hexadecimal, or
 * passing valid UTF-8 through.
 */
#include "Support/TraceText.h"

#include "Support/UTF8.h"

namespace palomir {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& out, unsigned char byte)
{
    // High half first: 0x0D gives '0' then 'D'.
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

} // namespace

std::string TraceText::quoted(std::string_view text)
{
    std::string out;
    // Room for the two quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // The unsigned copy matters: where char is signed, UTF-8 bytes from 0x80 up would
            // compare below 0x20 and be escaped. Byte 0x1B becomes \x1B.
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                appendHexByte(out, byte);
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string TraceText::hex(std::span<const unsigned char> bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        // No blank before the first byte, so empty input gives empty text.
        if (!out.empty())
            out += ' ';
        appendHexByte(out, byte);
    }
    return out;
}

std::string TraceText::body(std::string_view bytes)
{
    return UTF8::isValid(bytes) ? std::string(bytes) : "<" + std::to_string(bytes.size()) + " bytes>";
}

} // namespace palomir
