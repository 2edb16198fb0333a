/*
 * Builds a picture of the router from its status blocks and answers questions about labels. apply
 * picks a handler by the block's header line; device lines set names and list sizes, label lines
 * go to assign, and routing lines fill the map. Blocks are cumulative: what a block does not
 * mention keeps its value. A malformed line is skipped without affecting the others.
 */
#include "Router/VideohubState.h"

#include "Support/ASCIIText.h"

#include <algorithm>
#include <cctype>

namespace palomir {

namespace {

// The pieces are views into `text` and are valid only while it lives. With keepEmpty there is at
// least one piece, even for empty text; apply relies on this when it takes the first line.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        // After a trailing separator `start` equals the text's size, which substr accepts and
        // answers with an empty piece.
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty())
            pieces.push_back(piece);
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// Non-ASCII bytes count as word characters: letters and numerals of other scripts join words.
bool isWordByte(unsigned char c)
{
    // The parameter is unsigned because isalnum is undefined for negative values other than EOF.
    return std::isalnum(c) || c >= 0x80;
}

std::string label(std::string_view prefix, std::int64_t index)
{
    // Indices count from 0 and default labels from 1, so index 0 becomes "Input 1".
    return std::string(prefix) + std::to_string(index + 1);
}

std::string labelAt(const std::vector<std::string>& labels, std::int64_t index, std::string_view prefix)
{
    // A stored label is returned even when it is empty; the default is for indices outside the
    // list.
    if (index >= 0 && static_cast<std::uint64_t>(index) < labels.size())
        return labels[static_cast<std::size_t>(index)];
    return label(prefix, index);
}

void resize(std::vector<std::string>& labels, std::string_view value, std::string_view prefix)
{
    auto count = ASCIIText::integer<std::int64_t>(value);
    if (!count || *count < 0 || *count > VideohubState::kMaxPorts)
        return;
    // An unchanged count keeps the labels already received. Any other valid count replaces the
    // whole list with defaults, so going from 16 to 40 drops the 16 known labels.
    if (static_cast<std::size_t>(*count) == labels.size())
        return;
    labels.clear();
    for (std::int64_t i = 0; i < *count; ++i)
        labels.push_back(label(prefix, i));
}

} // namespace

std::string VideohubState::inputLabel(std::int64_t index) const
{
    return labelAt(inputs, index, "Input ");
}

std::string VideohubState::outputLabel(std::int64_t index) const
{
    return labelAt(outputs, index, "Output ");
}

std::vector<std::int64_t> VideohubState::likelyRecordOutputs() const
{
    std::vector<std::int64_t> kept;
    for (std::size_t position = 0; position < outputs.size(); ++position) {
        std::string text = ASCIIText::uppercased(outputs[position]);
        std::string word;
        bool found = false;
        // Runs one step past the end so that a word closing the label is tested too. "Deck rec 2"
        // matches, while "Record 1" and "REC2" do not, since their words are RECORD and REC2.
        for (std::size_t i = 0; i <= text.size() && !found; ++i) {
            if (i < text.size() && isWordByte(static_cast<unsigned char>(text[i]))) {
                word += text[i];
                continue;
            }
            found = word == "REC";
            word.clear();
        }
        if (found)
            kept.push_back(static_cast<std::int64_t>(position));
    }
    // Labels without a number count as 0 and come first, and equal numbers keep output order. "REC
    // 10", "REC 2", "REC" at positions 0, 1, 2 give 2, 1, 0.
    std::stable_sort(kept.begin(), kept.end(), [this](std::int64_t a, std::int64_t b) {
        return number(outputs[static_cast<std::size_t>(a)]).value_or(0)
            < number(outputs[static_cast<std::size_t>(b)]).value_or(0);
    });
    return kept;
}

std::optional<std::int64_t> VideohubState::number(std::string_view label)
{
    // Steps back over whatever follows the last digit, then over the digits themselves: "Cam 12
    // REC 3b" gives 3. A minus sign is not part of the run, so "REC -5" gives 5.
    std::size_t end = label.size();
    while (end > 0 && !(label[end - 1] >= '0' && label[end - 1] <= '9'))
        --end;
    if (end == 0)
        return std::nullopt;
    std::size_t start = end;
    while (start > 0 && label[start - 1] >= '0' && label[start - 1] <= '9')
        --start;
    return ASCIIText::integer<std::int64_t>(label.substr(start, end - start));
}

void VideohubState::assign(std::string_view line, std::vector<std::string>& labels)
{
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return;
    line.remove_prefix(start);
    std::size_t space = line.find(' ');
    std::string_view indexText = line.substr(0, space);
    // Everything after the first space is the label, further spaces included. A line holding just
    // an index sets an empty label.
    std::string_view text = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    auto index = ASCIIText::integer<std::int64_t>(indexText);
    if (!index || *index < 0 || *index > kMaxPorts)
        return;
    auto position = static_cast<std::size_t>(*index);
    // With 2 labels and index 4, this adds "Port 3" to "Port 5", and the last is then overwritten.
    while (labels.size() <= position)
        labels.push_back("Port " + std::to_string(labels.size() + 1));
    labels[position] = std::string(text);
}

void VideohubState::apply(std::string_view block)
{
    auto lines = split(block, '\n', true);
    std::string header = ASCIIText::uppercased(lines.front());
    lines.erase(lines.begin());
    // The header must match in full apart from case; a block with any other header changes
    // nothing.
    if (header == "VIDEOHUB DEVICE:") {
        applyDevice(lines);
    } else if (header == "INPUT LABELS:" || header == "OUTPUT LABELS:") {
        auto& labels = header == "INPUT LABELS:" ? inputs : outputs;
        for (auto line : lines)
            assign(line, labels);
    } else if (header == "VIDEO OUTPUT ROUTING:") {
        applyRouting(lines);
    }
}

void VideohubState::applyDevice(const std::vector<std::string_view>& lines)
{
    for (auto line : lines) {
        std::size_t colon = line.find(':');
        // Skips lines with no colon, no key or nothing after the colon. The first colon divides
        // the line, so a value may contain more of them.
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == line.size())
            continue;
        std::string key = ASCIIText::lowercased(ASCIIText::trimmed(line.substr(0, colon), ASCIIText::kSpaceAndTab));
        std::string_view value = ASCIIText::trimmed(line.substr(colon + 1), ASCIIText::kSpaceAndTab);
        if (key == "model name")
            model = value;
        else if (key == "friendly name")
            friendlyName = value;
        else if (key == "video inputs")
            resize(inputs, value, "Input ");
        else if (key == "video outputs")
            resize(outputs, value, "Output ");
    }
}

void VideohubState::applyRouting(const std::vector<std::string_view>& lines)
{
    for (auto line : lines) {
        // Dropping empty pieces lets several spaces stand between the numbers. The line "3 7" sets
        // routing[3] to 7 and leaves other outputs alone.
        auto pieces = split(line, ' ', false);
        if (pieces.size() != 2)
            continue;
        auto output = ASCIIText::integer<std::int64_t>(pieces[0]);
        auto input = ASCIIText::integer<std::int64_t>(pieces[1]);
        auto inRange = [](std::optional<std::int64_t> n) { return n && *n >= 0 && *n <= VideohubState::kMaxPorts; };
        if (inRange(output) && inRange(input))
            routing[*output] = *input;
    }
}

} // namespace palomir
