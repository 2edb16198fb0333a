/*
 * Builds the command frames that describe a switcher to a panel, and reads the frames a panel
 * sends. Outbound, a case function lays out a four-character code and its big-endian data as a
 * payload, and frame puts a length, the code and padding around such a pair. Inbound, split cuts a
 * packet's payload back into pairs, and parseCommand looks a code up in a table to turn its data
 * into a command. Besides constants the functions share nothing, so the two directions need no
 * order between them.
 */
#include "Panels/ATEM/ATEMMessage.h"

#include "Panels/ATEM/ATEMPacket.h"
#include "Support/NumericCharacter.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

namespace palomir {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t frameHeaderSize = 8;
constexpr std::size_t longNameBytes = 20;
constexpr std::size_t shortNameBytes = 4;
// One less than the 44-byte field, so its last byte stays zero.
constexpr std::size_t productNameBytes = 43;
constexpr int positionScale = 9'999;
constexpr int maxKeyer = 256;

// Values outside a field's range are a programming error; a live show must not abort over one, so
// release builds clamp.
std::uint16_t checkedBE16Value(int value)
{
    assert(value >= 0 && value <= 0xFFFF);
    return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
}

// Turns a 1-based keyer into the byte sent: 1 gives 0, 256 gives 255. Clamping before the
// subtraction keeps 0 from wrapping to 255 in a release build.
std::uint8_t keyerIndex(int keyer)
{
    assert(keyer >= 1 && keyer <= maxKeyer);
    return static_cast<std::uint8_t>(std::clamp(keyer, 1, maxKeyer) - 1);
}

void appendBE16(Bytes& bytes, int value)
{
    auto v = checkedBE16Value(value);
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Unicode scalar values of UTF-8 text with the byte offset each starts at; malformed sequences
// count as U+FFFD.
struct Scalar {
    UChar32 value;
    std::size_t offset;
    std::size_t length;
};

std::vector<Scalar> scalars(std::string_view text)
{
    std::vector<Scalar> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        // Moves i past one sequence and leaves c negative if it is malformed. For "é1" the entries
        // are offset 0, length 2 and offset 2, length 1.
        U8_NEXT(bytes, i, length, c);
        result.push_back({c < 0 ? 0xFFFD : c, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)});
    }
    return result;
}

// Writes the printable ASCII characters of a name into a fixed field, leaving out everything else.
void putPrintable(Bytes& data, std::size_t at, std::size_t capacity, std::string_view name)
{
    // Counts only the characters kept, so the left-out ones leave no gap: "Café 1" in a 4-byte
    // field becomes "Caf " with a trailing space. Unused bytes keep the caller's zeros.
    std::size_t written = 0;
    for (const auto& scalar : scalars(name)) {
        if (written == capacity)
            break;
        if (scalar.value >= 32 && scalar.value <= 126)
            data[at + written++] = static_cast<std::uint8_t>(scalar.value);
    }
}

std::optional<ATEMCommand> command(ATEMCommand::Value value)
{
    return ATEMCommand{std::move(value)};
}

struct CommandRule {
    std::string_view code;
    // The fewest data bytes make may be given. parseCommand checks it, and the makers index
    // without checks of their own, so it must cover the highest byte a maker reads.
    std::size_t needs;
    std::optional<ATEMCommand> (*make)(std::span<const std::uint8_t> d);
};

// Byte 0 of the mix-effect commands is the mix-effect index; this switcher has one, so it is not read.
constexpr std::array commandRules{
    CommandRule{"CPgI", 4, [](auto d) { return command(ATEMCommand::SetProgram{ATEMPacket::get(d, 2)}); }},
    CommandRule{"CPvI", 4, [](auto d) { return command(ATEMCommand::SetPreview{ATEMPacket::get(d, 2)}); }},
    CommandRule{"DCut", 0, [](auto) { return command(ATEMCommand::Cut{}); }},
    CommandRule{"DAut", 0, [](auto) { return command(ATEMCommand::Auto{}); }},
    CommandRule{"CTPs", 4,
                [](auto d) {
                    // 5000 gives about 0.5; anything above 9999 counts as a full lever.
                    double position = std::min(double(ATEMPacket::get(d, 2)) / positionScale, 1.0);
                    return command(ATEMCommand::TransitionPosition{position});
                }},
    CommandRule{"CTTp", 3,
                [](auto d) -> std::optional<ATEMCommand> {
                    if ((d[0] & 0x01) == 0)
                        return std::nullopt; // a change that leaves the style alone
                    // The range test guards the dereference; a style outside 1 to 4 becomes mix.
                    auto style = d[2] >= 1 && d[2] <= 4 ? *transitionStyleFromRaw(d[2]) : ATEMTransitionStyle::mix;
                    return command(ATEMCommand::TransitionStyle{style});
                }},
    CommandRule{"CTMx", 2, [](auto d) { return command(ATEMCommand::TransitionRate{d[1]}); }},
    CommandRule{"FtbA", 0, [](auto) { return command(ATEMCommand::FadeToBlack{}); }},
    CommandRule{"CDsL", 2, [](auto d) { return command(ATEMCommand::DownstreamKeyOnAir{d[0] + 1, d[1] != 0}); }},
    CommandRule{"DDsA", 2, [](auto d) { return command(ATEMCommand::DownstreamKeyAuto{d[1] + 1}); }},
    CommandRule{"CDsT", 2, [](auto d) { return command(ATEMCommand::DownstreamKeyTie{d[0] + 1, d[1] != 0}); }},
    // An upstream key on air drives the same keyer as the downstream one of that number.
    CommandRule{"CKOn", 3, [](auto d) { return command(ATEMCommand::DownstreamKeyOnAir{d[1] + 1, d[2] != 0}); }},
};

// Codes panels send that need no answer and no action.
constexpr std::array<std::string_view, 10> ignoredCodes{"TiRq", "LOCK", "PLCK", "CACK", "*sum",
                                                        "SKDV", "CKDV", "SLdP", "SPtM", "SPZS"};

} // namespace

ATEMMessage::ATEMMessage(std::string code, Bytes data)
    : payload_{std::move(code), std::move(data)}
{
}

ATEMMessage ATEMMessage::protocolVersion(int major, int minor)
{
    Bytes data;
    appendBE16(data, major);
    appendBE16(data, minor);
    return {"_ver", std::move(data)};
}

ATEMMessage ATEMMessage::productIdentifier(std::string_view name)
{
    Bytes data(44, 0);
    std::copy_n(name.begin(), std::min(name.size(), productNameBytes), data.begin());
    return {"_pin", std::move(data)};
}

ATEMMessage ATEMMessage::topology(int)
{
    return {"_top", {0x01, 0x1F, 0x04, 0x03, 0x00, 0x02, 0x01, 0x01, 0x04, 0x01, 0x01, 0x00, 0x01, 0x00,
                     0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00}};
}

ATEMMessage ATEMMessage::tallyChannelConfig(int sources)
{
    auto count = static_cast<std::uint8_t>(std::clamp(sources, 0, 255));
    return {"_TlC", {0x00, 0x01, 0x00, 0x00, count, 0x00, 0x00, 0x00}};
}

ATEMMessage ATEMMessage::inputProperties(int id, std::string_view name, std::string_view shortName)
{
    Bytes data(36, 0);
    auto source = checkedBE16Value(id);
    data[0] = static_cast<std::uint8_t>(source >> 8);
    data[1] = static_cast<std::uint8_t>(source & 0xFF);
    putPrintable(data, 2, longNameBytes, name);
    putPrintable(data, 22, shortNameBytes, shortName);
    // Source 0 is black. It gets 1, 0, 1, 0, 1, 0 in bytes 28 to 33 where other sources get 0, 3,
    // 0, 1, 0, 0. The test uses the clamped number, so a negative id counts as black in a release
    // build.
    const bool black = source == 0;
    data[26] = 1;
    data[28] = data[30] = data[32] = black ? 1 : 0;
    data[29] = black ? 0 : 3;
    data[31] = black ? 0 : 1;
    data[34] = 0x1F;
    data[35] = 3;
    return {"InPr", std::move(data)};
}

ATEMMessage ATEMMessage::programInput(int source)
{
    // The source sits at bytes 2 and 3, the place parseCommand reads it from in CPgI: source 5
    // gives 00 00 00 05.
    Bytes data{0x00, 0x00};
    appendBE16(data, source);
    return {"PrgI", std::move(data)};
}

ATEMMessage ATEMMessage::previewInput(int source)
{
    Bytes data{0x00, 0x00};
    appendBE16(data, source);
    data.insert(data.end(), 4, 0x00);
    return {"PrvI", std::move(data)};
}

ATEMMessage ATEMMessage::transitionPosition(double position, bool inTransition)
{
    double scaled = position * positionScale;
    if (!(scaled >= 0)) // also catches NaN
        scaled = 0;
    Bytes data{0x00, static_cast<std::uint8_t>(inTransition ? 1 : 0), 0x00, 0x00};
    // Limited before the cast, because converting a double too large for int is undefined. A
    // position of 0.5 scales to 4999.5 and is sent as 4999; 2.0 is sent as 9999.
    appendBE16(data, static_cast<int>(std::min(scaled, double(positionScale))));
    return {"TrPs", std::move(data)};
}

ATEMMessage ATEMMessage::downstreamKeyProperties(int keyer)
{
    Bytes data{keyerIndex(keyer), 0x00, 0x19, 0x00, 0x01, 0xF4, 0x02, 0xBC};
    data.insert(data.end(), 12, 0x00);
    return {"DskP", std::move(data)};
}

ATEMMessage ATEMMessage::downstreamKeyState(int keyer, bool onAir)
{
    return {"DskS", {keyerIndex(keyer), static_cast<std::uint8_t>(onAir ? 1 : 0), 0x00, 0x00, 0x00}};
}

ATEMMessage ATEMMessage::fadeToBlackState(bool fullyBlack)
{
    return {"FtbS", {0x00, static_cast<std::uint8_t>(fullyBlack ? 1 : 0), 0x00, 0x00}};
}

ATEMMessage ATEMMessage::keyerOnAir(int keyer, bool onAir)
{
    // The keyer is the second byte here but the first in DskS, matching CKOn and CDsL on the way
    // in.
    return {"KeOn", {0x00, keyerIndex(keyer), static_cast<std::uint8_t>(onAir ? 1 : 0), 0x00}};
}

ATEMMessage ATEMMessage::tallyByIndex(std::span<const std::uint8_t> flags)
{
    Bytes data;
    appendBE16(data, static_cast<int>(std::min<std::size_t>(flags.size(), 0xFFFF)));
    data.insert(data.end(), flags.begin(), flags.end());
    return {"TlIn", std::move(data)};
}

ATEMMessage ATEMMessage::tallyBySource(std::span<const SourceTally> entries)
{
    Bytes data;
    appendBE16(data, static_cast<int>(std::min<std::size_t>(entries.size(), 0xFFFF)));
    for (const auto& entry : entries) {
        appendBE16(data, entry.id);
        data.push_back(entry.flags);
    }
    return {"TlSr", std::move(data)};
}

ATEMMessage ATEMMessage::raw(std::string_view title, std::span<const std::uint8_t> data)
{
    return {std::string(title), Bytes(data.begin(), data.end())};
}

ATEMMessage ATEMMessage::mixEffectConfig() { return {"_MeC", {0x00, 0x04, 0x00, 0x00}}; }
ATEMMessage ATEMMessage::mediaPoolConfig() { return {"_mpl", {0x20, 0x02, 0x00, 0x00}}; }
ATEMMessage ATEMMessage::multiviewConfig()
{
    return {"_MvC", {0x0A, 0x01, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}};
}
ATEMMessage ATEMMessage::powerStatus() { return {"Powr", {0x01, 0x00, 0x00, 0x00}}; }
ATEMMessage ATEMMessage::videoMode() { return {"VidM", {0x0A, 0x00, 0x00, 0x00}}; }
ATEMMessage ATEMMessage::transitionSettings() { return {"TrSS", {0x00, 0x00, 0x01, 0x00, 0x01, 0x00}}; }
ATEMMessage ATEMMessage::fadeToBlackProperties() { return {"FtbP", {0x00, 0x19, 0x00, 0x00}}; }
ATEMMessage ATEMMessage::initiationComplete() { return {"InCm", {0x01, 0x00, 0x00, 0x00}}; }

std::vector<std::uint8_t> ATEMMessage::frame(std::string_view title, std::span<const std::uint8_t> data)
{
    // 65532, the largest multiple of four a 16-bit length can hold, so the rounding below cannot
    // overflow the length field.
    constexpr std::size_t maxFrame = 0xFFFF & ~std::size_t(3);
    assert(title.size() == 4);
    assert(frameHeaderSize + data.size() <= maxFrame);
    data = data.first(std::min(data.size(), maxFrame - frameHeaderSize));
    // Five data bytes round up to eight, giving a length of 16; no data gives 8.
    const std::size_t length = frameHeaderSize + (data.size() + 3) / 4 * 4;

    // The zero fill supplies bytes 2 and 3, the padding, and the rest of a short title.
    Bytes frame(length, 0);
    frame[0] = static_cast<std::uint8_t>(length >> 8);
    frame[1] = static_cast<std::uint8_t>(length & 0xFF);
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), 4), frame.begin() + 4);
    std::copy(data.begin(), data.end(), frame.begin() + frameHeaderSize);
    return frame;
}

std::vector<ATEMMessage::Payload> ATEMMessage::split(std::span<const std::uint8_t> payload)
{
    std::vector<Payload> frames;
    std::size_t offset = 0;
    // offset never passes the size, so the subtraction cannot wrap. A tail shorter than a header
    // is dropped.
    while (payload.size() - offset >= frameHeaderSize) {
        const std::size_t length = ATEMPacket::get(payload, offset);
        // A length of 0 would keep the loop in place for ever, and one past the end would read
        // outside the payload.
        if (length < frameHeaderSize || length > payload.size() - offset)
            break;
        auto frame = payload.subspan(offset, length);
        auto codeBytes = frame.subspan(4, 4);
        std::string code;
        // A code with a byte outside ASCII stays empty, but the frame is still listed;
        // parseCommand turns an empty title away.
        if (std::all_of(codeBytes.begin(), codeBytes.end(), [](std::uint8_t b) { return b < 0x80; }))
            code.assign(codeBytes.begin(), codeBytes.end());
        // The data keeps the sender's padding, since the frame does not say where the real data
        // ends.
        frames.push_back({std::move(code), Bytes(frame.begin() + frameHeaderSize, frame.end())});
        offset += length;
    }
    return frames;
}

std::optional<ATEMCommand> ATEMMessage::parseCommand(std::string_view title, std::span<const std::uint8_t> data)
{
    if (title.empty() || std::find(ignoredCodes.begin(), ignoredCodes.end(), title) != ignoredCodes.end())
        return std::nullopt;
    auto rule = std::find_if(commandRules.begin(), commandRules.end(),
                             [&](const CommandRule& r) { return r.code == title; });
    // Unknown codes are handed back by name, whereas a known code with too little data gives
    // nothing.
    if (rule == commandRules.end())
        return ATEMCommand{ATEMCommand::Unhandled{std::string(title)}};
    if (data.size() < rule->needs)
        return std::nullopt;
    return rule->make(data);
}

std::string ATEMMessage::shortName(int id, std::string_view longName)
{
    if (id == 0)
        return "BLK";
    auto characters = scalars(longName);
    auto numeric = [](const Scalar& s) { return NumericCharacter::hasNumericValue(static_cast<char32_t>(s.value)); };
    // Finds the first run of numeric characters: "Camera 12 B3" gives "12" and the label "CM12".
    auto first = std::find_if(characters.begin(), characters.end(), numeric);
    auto end = std::find_if_not(first, characters.end(), numeric);
    std::string run;
    // Length of the whole number, not of the cut one, because it picks the prefix: "12345" is cut
    // to "1234" and gets none.
    std::size_t count = 0;
    if (first == end) {
        // No number in the name, so the id stands in: 7 gives "CAM7".
        run = std::to_string(id);
        count = run.size();
        run.resize(std::min<std::size_t>(count, 4));
    } else {
        count = static_cast<std::size_t>(end - first);
        const auto last = first + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, 4)) - 1;
        // Sliced by byte offsets, so a numeric character of several bytes is kept whole.
        run = longName.substr(first->offset, last->offset + last->length - first->offset);
    }
    return count == 1 ? "CAM" + run : count == 2 ? "CM" + run : run;
}

std::vector<ATEMMessage> ATEMMessage::tally(int program, int preview, int sourceCount)
{
    // Bit 0 marks programme and bit 1 preview, so a source that is both gets 3.
    auto flagsOf = [&](int id) -> std::uint8_t {
        return static_cast<std::uint8_t>((id == program ? 1 : 0) | (id == preview ? 2 : 0));
    };
    Bytes byIndex;
    // Starts at source 1 and holds at least one entry, even for a count of 0.
    for (int id = 1; id <= std::clamp(sourceCount, 1, 0xFFFF); ++id)
        byIndex.push_back(flagsOf(id));
    std::vector<SourceTally> bySource;
    // Starts at source 0, unlike the list above. The 0xFFFE limit keeps the number of entries
    // within the 16-bit count. With program 1, preview 2 and two sources, the flags are 0, 1, 2
    // here and 1, 2 above.
    for (int id = 0; id <= std::clamp(sourceCount, 0, 0xFFFE); ++id)
        bySource.push_back({id, flagsOf(id)});
    return {tallyByIndex(byIndex), tallyBySource(bySource)};
}

} // namespace palomir
