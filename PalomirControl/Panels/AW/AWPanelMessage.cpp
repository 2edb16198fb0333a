/*
 * Turns an AW panel's HTTP request into the body of its answer and, where it asks for action, a
 * decoded command. handling takes the target from the request line, serves a few fixed paths, and
 * otherwise reads the cmd value from the query. That text is tried as an inquiry before parse
 * tries it as a command, which is acknowledged whether or not it decodes. contentReply and
 * noContentReply form the HTTP text. Nothing is remembered between calls.
 */
#include "Panels/AW/AWPanelMessage.h"

#include "Support/ASCIIText.h"
#include "Support/Hex.h"
#include "Support/TraceText.h"
#include "Support/UTF8.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

namespace palomir {

namespace {

// "%XX" escapes to bytes; an escape that is not two hexadecimal digits, or bytes that are not
// UTF-8, fail. "+" stays a plus sign.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%2" at the end fails, while "%23" gives 2 << 4 |
        // 3, the byte for "#".
        if (i + 2 >= text.size())
            return std::nullopt;
        auto high = Hex::digitValue(text[i + 1]);
        auto low = Hex::digitValue(text[i + 2]);
        if (!high || !low)
            return std::nullopt;
        out += static_cast<char>(*high << 4 | *low);
        i += 2;
    }
    // Checked only once the whole text is joined, since one character may span several escapes.
    if (!UTF8::isValid(out))
        return std::nullopt;
    return out;
}

// The first character in its full lower-case form, the rest as it is.
std::string lowercasingFirst(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // One character takes at most U8_MAX_LENGTH bytes, so even a long text fits the 32-bit length.
    // U8_NEXT reads a byte before it looks for an end, so the text must not be empty;
    // acknowledgement returns earlier in that case.
    std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), U8_MAX_LENGTH));
    std::int32_t next = 0;
    UChar32 first;
    U8_NEXT(bytes, next, length, first);
    std::string out;
    // Ill-formed UTF-8 gives a negative value; the first byte is then kept as it is.
    if (first < 0) {
        out.assign(text.substr(0, 1));
        next = 1;
    } else {
        // The root locale turns "I" into "i" whatever language the machine is set to; Turkish
        // rules would give a dotless letter.
        icu::UnicodeString(first).toLower(icu::Locale::getRoot()).toUTF8String(out);
    }
    out.append(text.substr(static_cast<std::size_t>(next)));
    return out;
}

std::optional<PTZAxis> axisSelectedBy(char c)
{
    switch (c) {
    case 'P': return PTZAxis::pan;
    case 'T': return PTZAxis::tilt;
    case 'Z': return PTZAxis::zoom;
    case 'F': return PTZAxis::focus;
    case 'I': return PTZAxis::iris;
    default: return std::nullopt;
    }
}

std::string flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::optional<double> AWPanelMessage::value(std::string_view speedCode)
{
    if (speedCode.size() != 2)
        return std::nullopt;
    auto code = ASCIIText::integer<int>(speedCode);
    if (!code || *code < 1 || *code > 99)
        return std::nullopt;
    // Centres the scale on 50: "01" gives -49 / 49 = -1, "50" gives 0 and "99" gives 1.
    return (*code - 50) / 49.0;
}

std::optional<AWPanelCommand> AWPanelMessage::parse(std::string_view commandText)
{
    if (!commandText.starts_with('#'))
        return std::nullopt;
    std::string_view body = commandText.substr(1);
    // Has to come before the single-letter axes, or "P" would claim it for pan and fail on the
    // rest. "#PTS5099" has three letters and four digits: pan 0, tilt 1.
    if (body.starts_with("PTS") && body.size() == 7) {
        auto pan = value(body.substr(3, 2));
        auto tilt = value(body.substr(5, 2));
        if (!pan || !tilt)
            return std::nullopt;
        return AWPanelCommand::DrivePanTilt {*pan, *tilt};
    }
    if (body.empty())
        return std::nullopt;
    const char selector = body.front();
    std::string_view rest = body.substr(1);
    if (auto axis = axisSelectedBy(selector)) {
        if (auto speed = value(rest))
            return AWPanelCommand::Drive {*axis, *speed};
        return std::nullopt;
    }
    if (selector == 'D') {
        if (rest.empty())
            return std::nullopt;
        // The first character picks the function and the rest is its value: "#D11" turns auto
        // focus on, "#D30" turns auto iris off. Any number but 1 means off.
        auto number = ASCIIText::integer<std::int64_t>(rest.substr(1));
        if (!number)
            return std::nullopt;
        if (rest.front() == '1')
            return AWPanelCommand::AutoFocus {*number == 1};
        if (rest.front() == '3')
            return AWPanelCommand::AutoIris {*number == 1};
        return std::nullopt;
    }
    auto number = ASCIIText::integer<std::int64_t>(rest);
    if (!number)
        return std::nullopt;
    switch (selector) {
    case 'R': return AWPanelCommand::RecallPreset {*number};
    case 'M': return AWPanelCommand::StorePreset {*number};
    case 'O': return AWPanelCommand::PowerOn {*number == 1};
    default: return std::nullopt;
    }
}

std::string AWPanelMessage::acknowledgement(std::string_view commandText)
{
    if (!commandText.starts_with('#'))
        return std::string(commandText);
    std::string_view rest = commandText.substr(1);
    if (rest.empty())
        return {};
    // Power is the exception to plain lower-casing: "#O1" is acknowledged as "p1", while "#R05"
    // becomes "r05".
    if (rest.front() == 'O')
        return "p" + std::string(rest.substr(1));
    return lowercasingFirst(rest);
}

std::optional<std::string> AWPanelMessage::inquiryAnswer(std::string_view commandText, const CameraState& state)
{
    // Fixed answers; the panel also sends most of them without the "#".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFixed {{
        {"O", "p1"},
        {"APC", "aPC80008000"},
        {"PTD", "pTD800080008000555"},
        {"GZ", "gz555"},
        {"GF", "gf555"},
        {"GI", "gi8000"},
        {"LPI", "lPI555555555"},
    }};
    // This and the next three are matched against the text as it came, so a leading "#" keeps them
    // from matching.
    if (commandText == "QID")
        return "OID:" + state.model;
    if (commandText == "QSV")
        return "OSV:V03.20";
    if (commandText == "QAF")
        return "OAF:" + flag(state.autoFocus);
    if (commandText == "QBR")
        return "OBR:0";
    std::string_view bare = commandText.starts_with('#') ? commandText.substr(1) : commandText;
    // Whole-text equality keeps inquiries apart from commands with the same letter: "#O" is
    // answered here, while "#O1" passes through to parse.
    for (const auto& [inquiry, answer] : kFixed) {
        if (bare == inquiry)
            return std::string(answer);
    }
    if (bare == "D1")
        return "d1" + flag(state.autoFocus);
    if (bare == "D3")
        return "d3" + flag(state.autoIris);
    if (bare == "D6")
        return "d60";
    return std::nullopt;
}

std::string AWPanelMessage::camdataBody(const CameraState& state)
{
    const std::string lines[] = {
        "p1", "OID:" + state.model, "CGI_TIME:0", "TITLE:" + state.model,
        "d1" + flag(state.autoFocus), "d3" + flag(state.autoIris), "d60",
    };
    std::string body;
    for (const auto& line : lines)
        body.append(line).append("\r\n");
    return body;
}

std::optional<std::string> AWPanelMessage::requestTarget(std::string_view line)
{
    std::vector<std::string_view> pieces;
    // Empty pieces are skipped, so repeated spaces make no difference, and the scan ends at the
    // second piece: what follows the target is not looked at.
    while (!line.empty() && pieces.size() < 2) {
        auto space = line.find(' ');
        auto piece = line.substr(0, space);
        if (!piece.empty())
            pieces.push_back(piece);
        line = space == std::string_view::npos ? std::string_view {} : line.substr(space + 1);
    }
    if (pieces.size() < 2 || (pieces[0] != "GET" && pieces[0] != "POST"))
        return std::nullopt;
    return std::string(pieces[1]);
}

std::optional<std::string> AWPanelMessage::queryValue(std::string_view name, std::string_view target)
{
    auto mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto equals = piece.find('=');
        // Only the first "=" splits a piece, so later ones stay in the value. For
        // "/x?res=1&cmd=%23R05" the first piece is passed over and the second gives "#R05".
        if (equals == std::string_view::npos || piece.substr(0, equals) != name)
            continue;
        std::string_view raw = piece.substr(equals + 1);
        // A value that does not decode is no failure here: it is returned whole with its escapes
        // left in.
        return percentDecoded(raw).value_or(std::string(raw));
    }
    return std::nullopt;
}

std::optional<std::uint16_t> AWPanelMessage::portNumber(std::string_view text)
{
    return ASCIIText::integer<std::uint16_t>(text);
}

AWPanelMessage::Handling AWPanelMessage::handling(std::span<const std::uint8_t> request, const CameraState& state,
                                                std::size_t registrations, bool trace)
{
    Handling result;
    auto note = [&](std::string line) {
        if (trace)
            result.trace.push_back(std::move(line));
    };
    const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
    // The whole request is checked, not just its first line, so stray bytes in a body also lead to
    // the empty reply.
    const bool utf8 = UTF8::isValid(text);
    if (trace) {
        note("raw: " + TraceText::quoted(utf8 ? std::string(text)
                                              : "<" + std::to_string(request.size()) + " non-UTF8 bytes>"));
    }
    auto target = utf8 ? requestTarget(text.substr(0, text.find("\r\n"))) : std::nullopt;
    if (!target) {
        note("could not parse a request line -> empty reply");
        return result;
    }
    const std::string_view path = std::string_view(*target).substr(0, target->find('?'));
    // Only the reply kind and the full target, query included, are handed back; the registration
    // itself is left to the caller.
    if (path == "/cgi-bin/event") {
        result.reply = Handling::Reply::eventRegistration;
        result.target = *target;
        return result;
    }
    if (path == "/cgi-bin/man_session") {
        result.body = "Event session:" + std::to_string(registrations);
        note("man_session -> 200 " + result.body);
        return result;
    }
    if (path == "/live/camdata.html") {
        result.body = camdataBody(state);
        note("camdata -> 200 " + TraceText::quoted(result.body));
        return result;
    }
    // The path no longer matters from here on, and an empty cmd value still counts as present.
    auto command = queryValue("cmd", *target);
    if (!command) {
        note("no cmd= in target " + *target + " -> empty reply");
        return result;
    }
    result.commandText = *command;
    // Asked first because some inquiries begin like commands: "#D1" would reach parse as a D
    // command without a value. An inquiry leaves result.command unset.
    if (auto answer = inquiryAnswer(*command, state)) {
        result.body = *answer;
        note(*command + " -> " + *answer + " (inquiry)");
        return result;
    }
    auto decoded = parse(*command);
    // Text that parse refuses still goes to the caller, as Unhandled, and gets the same
    // acknowledgement as a command.
    result.command = decoded ? *decoded : AWPanelCommand(AWPanelCommand::Unhandled {*command});
    result.body = acknowledgement(*command);
    note(*command + " -> " + result.body + (decoded ? " (command)" : " (unhandled)"));
    return result;
}

std::string AWPanelMessage::contentReply(std::string_view body)
{
    // Content-Length counts bytes, not characters, and size gives just that even when the body
    // holds UTF-8 text.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ";
    reply.append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n").append(body);
    return reply;
}

std::string AWPanelMessage::noContentReply()
{
    // A 204 has no body in HTTP, so the blank line ends the reply and no length is given.
    return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
}

} // namespace palomir
