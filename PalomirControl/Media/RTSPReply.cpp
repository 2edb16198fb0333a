/*
 * Cuts RTSP messages off the front of a byte buffer and picks single values out of their headers.
 * A message is a head, ended by the first empty line, and a body whose size the head announces.
 * One of the two methods that take bytes accepts only messages with a numeric status, the other
 * only those without, so a caller can try the second when the first finds nothing. Nothing is kept
 * between calls: an incomplete message is parsed again from its start.
 */
#include "Media/RTSPReply.h"

#include "Support/ASCIIText.h"
#include "Support/UTF8.h"

namespace palomir {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The view shares the caller's bytes, so it must not outlive them.
std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The head's lines, split at CR LF.
std::vector<std::string_view> headLines(std::string_view head)
{
    // A head without CR LF, even an empty one, still gives one line, so callers may take front()
    // unchecked.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto end = head.find("\r\n", start);
        lines.push_back(head.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return lines;
        start = end + 2;
    }
}

std::optional<std::int64_t> statusOf(std::string_view statusLine)
{
    if (!statusLine.starts_with("RTSP/"))
        return std::nullopt;
    const auto pieces = ASCIIText::split(statusLine, ' ');
    if (pieces.size() < 2)
        return std::nullopt;
    return ASCIIText::integer<std::int64_t>(pieces[1]);
}

// Missing, empty, unreadable or negative: no body.
std::size_t contentLength(const std::map<std::string, std::string>& headers)
{
    const auto found = headers.find("content-length");
    if (found == headers.end())
        return 0;
    const auto value = ASCIIText::integer<std::int64_t>(found->second);
    return value && *value > 0 ? static_cast<std::size_t>(*value) : 0;
}

// The head's text; its lines are views into it, so they are cut only once the head is in place
// (a short text moves with its object).
struct Head {
    std::string text;
    std::size_t length = 0; // through the empty line
};

std::optional<Head> headAt(std::span<const std::uint8_t> bytes)
{
    const auto raw = asText(bytes);
    const auto end = raw.find(kHeadEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    Head head;
    head.text = UTF8::repaired(raw.substr(0, end));
    // Counted in the raw bytes, since the repair can change the length of the text; callers use it
    // to find the body.
    head.length = end + kHeadEnd.size();
    return head;
}

void readHeaders(const std::vector<std::string_view>& lines, RTSPReply& reply)
{
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = ASCIIText::lowercased(ASCIIText::trimmed(line.substr(0, colon), ASCIIText::kLineBlanks));
        std::string value(ASCIIText::trimmed(line.substr(colon + 1), ASCIIText::kLineBlanks));
        // Copied here because the map takes the value over just below, and the map keeps only the
        // last of several challenges.
        if (name == "www-authenticate")
            reply.challenges.push_back(value);
        reply.headers[std::move(name)] = std::move(value);
    }
}

} // namespace

std::optional<std::string> RTSPReply::header(const std::string& lowercasedName) const
{
    const auto found = headers.find(lowercasedName);
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

std::optional<RTSPReply> RTSPReply::take(std::span<const std::uint8_t> bytes, std::size_t& consumed)
{
    consumed = 0;
    const auto head = headAt(bytes);
    if (!head)
        return std::nullopt;
    const auto lines = headLines(head->text);
    const auto status = statusOf(lines.front());
    if (!status)
        return std::nullopt;
    RTSPReply reply;
    reply.status = *status;
    readHeaders(lines, reply);
    const auto length = contentLength(reply.headers);
    // The head was found inside the bytes, so this subtraction cannot wrap, while adding a huge
    // announced length to the head's could. With 100 bytes, a head of 60 and a length of 50, only
    // 40 are there and the result is none.
    if (bytes.size() - head->length < length)
        return std::nullopt;
    if (length > 0)
        reply.body = UTF8::repaired(asText(bytes.subspan(head->length, length)));
    consumed = head->length + length;
    return reply;
}

std::size_t RTSPReply::foreignMessageLength(std::span<const std::uint8_t> bytes)
{
    // A '$' opens an interleaved data frame, which has no head to look for.
    if (bytes.empty() || bytes[0] == '$')
        return 0;
    const auto head = headAt(bytes);
    if (!head)
        return 0;
    const auto lines = headLines(head->text);
    if (statusOf(lines.front()))
        return 0;
    RTSPReply message;
    readHeaders(lines, message);
    const auto length = contentLength(message.headers);
    if (bytes.size() - head->length < length)
        return 0;
    return head->length + length;
}

std::optional<std::string> RTSPReply::sessionID(std::string_view value)
{
    const auto pieces = ASCIIText::split(value, ';');
    if (pieces.empty())
        return std::nullopt;
    return std::string(pieces.front());
}

std::optional<std::uint8_t> RTSPReply::interleavedChannel(std::string_view value)
{
    constexpr std::string_view kKey = "interleaved=";
    for (const auto piece : ASCIIText::split(value, ';')) {
        const auto trimmed = ASCIIText::trimmed(piece, ASCIIText::kLineBlanks);
        // Lower-casing ASCII keeps positions, so the key's length also cuts the original piece:
        // "interleaved=2-3" leaves "2-3" and gives 2.
        if (!ASCIIText::lowercased(trimmed).starts_with(kKey))
            continue;
        const auto numbers = ASCIIText::split(trimmed.substr(kKey.size()), '-');
        if (numbers.empty())
            return std::nullopt;
        const auto channel = ASCIIText::integer<std::int64_t>(numbers.front());
        // An interleaved frame has one byte for its channel, hence the range.
        if (!channel || *channel < 0 || *channel > 255)
            return std::nullopt;
        return static_cast<std::uint8_t>(*channel);
    }
    return std::nullopt;
}

} // namespace palomir
