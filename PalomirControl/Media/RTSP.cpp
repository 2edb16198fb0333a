/*
 * Reads the two inputs of a camera session: the SDP text that describes its streams, and the RTP
 * packets that carry them. parseSDP() cuts the text into lines, and readLine() sends each to the
 * reader for the current media section, which notes what it finds in one Accumulators. The
 * descriptions are built after the last line, so a section's attributes may come in any order.
 * parseRTP() works apart from this and shares no state with it. Malformed input leads to skipped
 * values or an empty result.
 */
#include "Media/RTSP.h"

#include "Support/ASCIIText.h"
#include "Support/Base64.h"
#include "Support/Hex.h"

namespace palomir::RTSP {

namespace {

constexpr std::size_t kRTPHeaderBytes = 12;
constexpr std::uint8_t kRTPVersion2 = 0x80;
constexpr std::uint8_t kPaddingBit = 0x20;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::int64_t kVideoClockRate = 90000;
constexpr std::int64_t kAudioClockRate = 8000;

// Length in bytes of a line break (U+000A…U+000D, U+0085, U+2028, U+2029) at `at`, else 0.
std::size_t newlineAt(std::string_view text, std::size_t at)
{
    // CR and LF each count as a break of their own, so CRLF yields an extra empty line, which
    // readLine() ignores.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D)
        return 1;
    const auto rest = text.substr(at);
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

// Tab or a Unicode space separator (U+0020, U+00A0, U+1680, U+2000…U+200A, U+202F, U+205F, U+3000).
bool isBlank(std::string_view character)
{
    if (character == "\t" || character == " " || character == "\xC2\xA0" || character == "\xE1\x9A\x80"
        || character == "\xE2\x80\xAF" || character == "\xE2\x81\x9F" || character == "\xE3\x80\x80")
        return true;
    // U+2000 to U+200A are E2 80 80 to E2 80 8A in UTF-8, so only the third byte varies.
    return character.size() == 3 && character.starts_with("\xE2\x80")
        && static_cast<unsigned char>(character[2]) >= 0x80 && static_cast<unsigned char>(character[2]) <= 0x8A;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Works on whole UTF-8 characters, because a blank can be up to three bytes long and must not be
// cut in half. The result is a view into the same text, so it lives no longer than that text does.
std::string_view trimBlanks(std::string_view text)
{
    for (;;) {
        // A character is its first byte plus the continuation bytes that follow it.
        std::size_t length = 1;
        while (length < text.size() && isContinuation(static_cast<unsigned char>(text[length])))
            ++length;
        if (text.empty() || !isBlank(text.substr(0, length)))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // From the back, the start of the last character is found by stepping over its
        // continuation bytes.
        std::size_t start = text.size() - 1;
        while (start > 0 && isContinuation(static_cast<unsigned char>(text[start])))
            --start;
        if (!isBlank(text.substr(start)))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::optional<std::uint8_t> readPayloadType(std::string_view text)
{
    // The range check keeps the cast to eight bits from changing the value: 352 would otherwise
    // turn into 96.
    const auto value = ASCIIText::integer<std::int64_t>(text);
    if (!value || *value < 0 || *value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

enum class Section { none, video, audio };

// What the lines have said so far. An optional left empty means the text did not say it, and
// buildVideo() and buildAudio() then leave the stream out if they need it. The other fields start
// with the value used when the attribute is missing or is not a number.
struct Accumulators {
    Section section = Section::none;
    std::optional<std::uint8_t> videoPayloadType;
    std::optional<MediaDescription::Codec> videoCodec;
    std::int64_t videoClockRate = kVideoClockRate;
    std::string videoControl;
    std::vector<std::vector<std::uint8_t>> parameterSets;

    std::optional<std::uint8_t> audioPayloadType;
    // Upper case, as audioCodec() compares it exactly; set from a static payload type or from
    // rtpmap.
    std::optional<std::string> audioEncoding;
    std::int64_t audioClockRate = kAudioClockRate;
    std::int64_t channelCount = 1;
    std::string audioControl;
    std::optional<std::vector<std::uint8_t>> audioConfig;
    // Together with indexLength this makes 16 bits per AAC unit header unless fmtp says otherwise.
    std::int64_t sizeLength = 13;
    std::int64_t indexLength = 3;
};

void readMediaLine(Accumulators& acc, std::string_view value)
{
    // In "video 0 RTP/AVP 96" the first token is the kind of media and the last the payload type;
    // when several types are listed, the last one is taken.
    const auto tokens = ASCIIText::split(value, ' ');
    // Reset first, so that the attributes of a medium other than video or audio are not credited
    // to the section before it.
    acc.section = Section::none;
    if (tokens.empty())
        return;
    const auto payloadType = readPayloadType(tokens.back());
    if (tokens.front() == "video") {
        acc.section = Section::video;
        if (payloadType)
            acc.videoPayloadType = payloadType;
    } else if (tokens.front() == "audio") {
        acc.section = Section::audio;
        if (!payloadType)
            return;
        acc.audioPayloadType = payloadType;
        // 0 and 8 are static payload types that may come without an rtpmap line, so the encoding
        // is set here; an rtpmap that follows overrides it.
        if (*payloadType == 0)
            acc.audioEncoding = "PCMU";
        else if (*payloadType == 8)
            acc.audioEncoding = "PCMA";
    }
}

// "<pt> <name>/<rate>[/<channels>]" split into its slash-separated pieces; empty when unusable.
std::vector<std::string_view> rtpmapPieces(std::string_view map)
{
    // "96 H264/90000" gives "H264" and "90000"; the payload type in front is dropped.
    const auto tokens = ASCIIText::split(map, ' ');
    if (tokens.size() < 2)
        return {};
    return ASCIIText::split(tokens[1], '/');
}

void readVideoAttribute(Accumulators& acc, std::string_view value)
{
    if (value.starts_with("rtpmap:")) {
        const auto pieces = rtpmapPieces(value.substr(7));
        if (pieces.empty())
            return;
        // An unknown name leaves the codec as it was; if none was ever recognised, buildVideo()
        // makes no video.
        if (const auto codec = MediaDescription::codecFromRawValue(ASCIIText::uppercased(pieces[0])))
            acc.videoCodec = codec;
        if (pieces.size() > 1)
            if (const auto rate = ASCIIText::integer<std::int64_t>(pieces[1]))
                acc.videoClockRate = *rate;
    } else if (value.starts_with("control:")) {
        acc.videoControl = std::string(value.substr(8));
    } else if (value.starts_with("fmtp:")) {
        // The value goes in with its "fmtp:" prefix, which parameterSets() copes with by matching
        // the ends of keys. Sets from several fmtp lines add up in the order of the text.
        for (auto& set : parameterSets(value))
            acc.parameterSets.push_back(std::move(set));
    }
}

void readAudioAttribute(Accumulators& acc, std::string_view value)
{
    if (value.starts_with("rtpmap:")) {
        const auto pieces = rtpmapPieces(value.substr(7));
        if (pieces.empty())
            return;
        acc.audioEncoding = ASCIIText::uppercased(pieces[0]);
        if (pieces.size() > 1)
            if (const auto rate = ASCIIText::integer<std::int64_t>(pieces[1]))
                acc.audioClockRate = *rate;
        if (pieces.size() > 2)
            if (const auto channels = ASCIIText::integer<std::int64_t>(pieces[2]))
                acc.channelCount = *channels;
    } else if (value.starts_with("control:")) {
        acc.audioControl = std::string(value.substr(8));
    } else if (value.starts_with("fmtp:")) {
        // fmtpFields() lowercases the keys, so the names looked up below must be in lower case.
        const auto fields = fmtpFields(value);
        // Hex that cannot be read leaves the config empty. The audio is still described, but the
        // depacketiser gets no AAC units out of it without a config.
        if (const auto config = fields.find("config"); config != fields.end())
            acc.audioConfig = dataFromHex(config->second);
        // Any integer is taken here; decodeAAC() checks the widths before it reads with them.
        if (const auto size = fields.find("sizelength"); size != fields.end())
            if (const auto bits = ASCIIText::integer<std::int64_t>(size->second))
                acc.sizeLength = *bits;
        if (const auto index = fields.find("indexlength"); index != fields.end())
            if (const auto bits = ASCIIText::integer<std::int64_t>(index->second))
                acc.indexLength = *bits;
    }
}

void readLine(Accumulators& acc, std::string_view line)
{
    line = trimBlanks(line);
    // The shortest useful line is a letter, '=' and one character.
    if (line.size() < 3 || line[1] != '=')
        return;
    const auto value = line.substr(2);
    // Attributes ahead of the first media line belong to the whole session and find the section
    // still at none, so they are passed over.
    if (line[0] == 'm')
        readMediaLine(acc, value);
    else if (line[0] == 'a' && acc.section == Section::video)
        readVideoAttribute(acc, value);
    else if (line[0] == 'a' && acc.section == Section::audio)
        readAudioAttribute(acc, value);
}

// An empty optional equals none of the names, so a missing encoding and an unknown one both end in
// nullopt.
std::optional<AudioMediaDescription::Codec> audioCodec(const std::optional<std::string>& encoding)
{
    if (encoding == "PCMU")
        return AudioMediaDescription::Codec::pcmu;
    if (encoding == "PCMA")
        return AudioMediaDescription::Codec::pcma;
    if (encoding == "MPEG4-GENERIC")
        return AudioMediaDescription::Codec::aac;
    return std::nullopt;
}

void buildVideo(Accumulators& acc, std::string_view baseURL, SessionDescription& result)
{
    // A stream without a payload type or a known codec is left out without a note in ignored; the
    // notes are for rates that are out of range.
    if (!acc.videoPayloadType || !acc.videoCodec)
        return;
    // A rate at or below 0 is the depacketiser's to mend (it uses 1); one beyond the time scale
    // cannot be mended without playing the stream at the wrong speed.
    if (acc.videoClockRate > kMaxClockRate) {
        result.ignored.push_back("video clock rate " + std::to_string(acc.videoClockRate) + " is out of range; video ignored");
        return;
    }
    // The parameter sets are moved out of the accumulators, so this can run once per parse.
    result.video = MediaDescription{*acc.videoPayloadType, *acc.videoCodec, acc.videoClockRate,
                                    resolve(acc.videoControl, baseURL), std::move(acc.parameterSets)};
}

void buildAudio(Accumulators& acc, std::string_view baseURL, SessionDescription& result)
{
    // A payload type other than 0 or 8 needs an rtpmap line to get a codec at all.
    const auto codec = audioCodec(acc.audioEncoding);
    if (!acc.audioPayloadType || !codec)
        return;
    // The clock rate is the sample rate handed to decoders and resamplers: it must be a real one.
    if (acc.audioClockRate < 1 || acc.audioClockRate > kMaxClockRate) {
        result.ignored.push_back("audio clock rate " + std::to_string(acc.audioClockRate) + " is out of range; audio ignored");
        return;
    }
    // Below 1 there is no channel to assign samples to; there is no upper limit here.
    if (acc.channelCount < 1) {
        result.ignored.push_back("audio channel count " + std::to_string(acc.channelCount) + " is out of range; audio ignored");
        return;
    }
    result.audio = AudioMediaDescription{*acc.audioPayloadType, *codec, acc.audioClockRate, acc.channelCount,
                                         resolve(acc.audioControl, baseURL), std::move(acc.audioConfig),
                                         acc.sizeLength, acc.indexLength};
}

// Network byte order, high byte first. The caller must have checked that at + 1 lies inside bytes.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

} // namespace

// Does not report failure: empty text gives a description with neither video nor audio.
SessionDescription parseSDP(std::string_view text, std::string_view baseURL)
{
    Accumulators acc;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size();) {
        // The end of the text counts as a break of length 1, so a last line without a newline is
        // still read. It also moves at past text.size(), which ends the loop.
        const auto breakLength = at < text.size() ? newlineAt(text, at) : 1;
        if (breakLength == 0) {
            ++at;
            continue;
        }
        readLine(acc, text.substr(start, at - start));
        at += breakLength;
        start = at;
    }
    SessionDescription result;
    buildVideo(acc, baseURL, result);
    buildAudio(acc, baseURL, result);
    return result;
}

std::optional<RTPPacket> parseRTP(std::span<const std::uint8_t> bytes)
{
    RTPPacket packet;
    if (!parseRTP(bytes, packet))
        return std::nullopt;
    return packet;
}

// All checks come before the first write, so packet is unchanged when this returns false. Passing
// the same packet again lets its payload reuse its memory, but bytes must not point into that
// payload.
bool parseRTP(std::span<const std::uint8_t> bytes, RTPPacket& packet)
{
    if (bytes.size() < kRTPHeaderBytes || (bytes[0] & 0xC0) != kRTPVersion2)
        return false;
    // The low four bits count the 4-byte CSRC entries: with two of them the header is 12 + 8 = 20
    // bytes.
    std::size_t headerLength = kRTPHeaderBytes + 4 * std::size_t{bytes[0] & 0x0Fu};
    if (bytes.size() < headerLength)
        return false;
    if (bytes[0] & kExtensionBit) {
        if (bytes.size() < headerLength + 4)
            return false;
        // The extension's length field counts 32-bit words and leaves out its own 4-byte header: a
        // value of 3 adds 4 + 12 = 16 bytes. The check above makes sure the field itself can be
        // read.
        headerLength += 4 + 4 * std::size_t{read16(bytes, headerLength + 2)};
        if (bytes.size() < headerLength)
            return false;
    }
    std::size_t payloadEnd = bytes.size();
    if (bytes[0] & kPaddingBit) {
        // The last byte says how many bytes of padding there are, itself included: 100 bytes with
        // a 12-byte header and a padding of 4 leave 84 of payload. A count larger than what
        // follows the header is ignored, which also keeps the unsigned subtraction from wrapping.
        const std::size_t padding = bytes.back();
        if (padding <= payloadEnd - headerLength)
            payloadEnd -= padding;
    }
    // Keeps the promise of RTPPacket that a payload is never empty.
    if (headerLength >= payloadEnd)
        return false;
    packet.payloadType = static_cast<std::uint8_t>(bytes[1] & 0x7F);
    packet.sequence = read16(bytes, 2);
    // Widened before the shift: a 16-bit value is promoted to int, where a set top bit would be
    // shifted into the sign.
    packet.timestamp = static_cast<std::uint32_t>(read16(bytes, 4)) << 16 | read16(bytes, 6);
    packet.marker = (bytes[1] & 0x80) != 0;
    packet.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerLength),
                          bytes.begin() + static_cast<std::ptrdiff_t>(payloadEnd));
    return true;
}

// An empty control or "*" stands for the base itself, and a full RTSP address, in any letter case,
// replaces it. Anything else is appended as text: a base ending in "/live" and the control
// "track1" give "/live/track1", with no second slash if the base already ends in one.
std::string resolve(std::string_view control, std::string_view base)
{
    if (control.empty() || control == "*")
        return std::string(base);
    if (ASCIIText::lowercased(control).starts_with("rtsp://"))
        return std::string(control);
    std::string out(base);
    if (!out.ends_with('/'))
        out += '/';
    out += control;
    return out;
}

std::vector<std::vector<std::uint8_t>> parameterSets(std::string_view fmtp)
{
    static constexpr std::string_view kKeys[] = {"sprop-parameter-sets", "sprop-vps", "sprop-sps", "sprop-pps"};
    std::vector<std::vector<std::uint8_t>> sets;
    for (auto piece : ASCIIText::split(fmtp, ';')) {
        piece = trimBlanks(piece);
        // The first '=' ends the key; later ones may be Base64 padding and stay in the value.
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        const auto key = ASCIIText::lowercased(piece.substr(0, equals));
        bool wanted = false;
        // Only the end is compared, since the first piece still carries its prefix, as in "fmtp:96
        // sprop-parameter-sets".
        for (const auto known : kKeys)
            wanted = wanted || key.ends_with(known);
        if (!wanted)
            continue;
        for (auto encoded : ASCIIText::split(piece.substr(equals + 1), ',')) {
            std::string padded(trimBlanks(encoded));
            // Base64 text may come without its padding, so it is filled up to a multiple of four:
            // 22 characters get two '='.
            while (padded.size() % 4 != 0)
                padded += '=';
            // A set that does not decode is left out without losing the others.
            if (auto bytes = Base64::decode(padded); bytes && !bytes->empty())
                sets.push_back(std::move(*bytes));
        }
    }
    return sets;
}

std::map<std::string, std::string> fmtpFields(std::string_view fmtp)
{
    // Cuts off "fmtp:97 ", which would otherwise become part of the first key. Text without a
    // space is taken whole.
    if (const auto space = fmtp.find(' '); space != std::string_view::npos)
        fmtp = fmtp.substr(space + 1);
    std::map<std::string, std::string> fields;
    for (auto piece : ASCIIText::split(fmtp, ';')) {
        piece = trimBlanks(piece);
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        // A key that appears twice keeps its last value. "sizeLength=13" is stored as "sizelength"
        // with "13".
        fields[ASCIIText::lowercased(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
    }
    return fields;
}

// All or nothing: empty text, an odd number of digits or a single bad digit gives nullopt, not a
// shortened result. "1210" gives the bytes 0x12 and 0x10.
std::optional<std::vector<std::uint8_t>> dataFromHex(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = Hex::digitValue(text[i]), low = Hex::digitValue(text[i + 1]);
        if (!high || !low)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

} // namespace palomir::RTSP
