/*
 * Reads stored JSON values as typed settings and writes typed values back through the store. The
 * lenient readers pass whatever is stored through flagFrom(), integerFrom() or numberFrom(), which
 * convert booleans, numbers and text and fall back to false or zero. The exact readers give none
 * instead of converting text or accepting a value out of range. The setters that take an optional
 * remove the key when it is empty.
 */
#include "Core/SettingsReader.h"

#include "Support/JSONValue.h"
#include "Support/NumberText.h"
#include "System/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace palomir {

namespace {

constexpr std::int64_t kLargestInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallestInteger = std::numeric_limits<std::int64_t>::min();

std::string_view settingsWithoutBlanks(std::string_view text)
{
    // Only the front is trimmed; the leading-number parsers simply stop at whatever follows the
    // digits.
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The leading decimal integer after blanks and a sign, saturated to 64 bits; 0 when there is none.
std::int64_t settingsLeadingInteger(std::string_view text)
{
    // "  -42abc" gives -42, while "- 5" gives 0 because the blank after the sign ends the digits.
    text = settingsWithoutBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9')
            break;
        const int next = digit - '0';
        // Tested before multiplying, since signed overflow is undefined. After 922337203685477580
        // a digit 7 still fits and gives the largest integer, while an 8 saturates; with a minus
        // sign that saturated value is exactly the smallest integer.
        if (value > (kLargestInteger - next) / 10)
            return negative ? kSmallestInteger : kLargestInteger;
        value = value * 10 + next;
    }
    // The value is never negative here, so negating it cannot overflow.
    return negative ? -value : value;
}

double settingsLeadingNumber(std::string_view text)
{
    text = settingsWithoutBlanks(text);
    // std::from_chars takes a minus sign but no plus, so the plus is removed first. It also
    // ignores the locale: "1.5 s" gives 1.5 and "1,5" gives 1.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a double reports an error and so reads as 0, not as infinity.
    return result.ec == std::errc() ? value : 0;
}

std::int64_t settingsTruncated(double value)
{
    // Converting a double that does not fit the integer is undefined, so these cases are settled
    // before the cast, which drops the fraction toward zero: -2.7 becomes -2.
    if (!std::isfinite(value))
        return 0;
    // 2^63 itself is out of range; every double below it converts.
    if (value >= 9223372036854775808.0)
        return kLargestInteger;
    // Strictly below, because -2^63 itself fits.
    if (value < -9223372036854775808.0)
        return kSmallestInteger;
    return std::int64_t(value);
}

bool settingsIsTrueWord(std::string_view text)
{
    // Only the stored text is lowered, so the words compared with must be lower case. The cast is
    // needed because std::tolower is undefined for negative char values. Blanks are not trimmed: "
    // yes" does not match.
    auto equalsWord = [text](std::string_view word) {
        return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    return equalsWord("true") || equalsWord("yes");
}

} // namespace

bool SettingsReader::flagFrom(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return numberFrom(value) != 0;
    if (value.is_string()) {
        // Text counts by its leading integer, so "YES" and "2" are true while "no" and "0.5" are
        // false; the JSON number 0.5, tested above, is true.
        const auto& text = value.get_ref<const std::string&>();
        return settingsIsTrueWord(text) || settingsLeadingInteger(text) != 0;
    }
    return false;
}

std::int64_t SettingsReader::integerFrom(const nlohmann::json& value)
{
    // Must precede the next test, which in nlohmann::json also holds for unsigned numbers. Values
    // above the signed range are capped instead of wrapping to negative ones.
    if (value.is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(kLargestInteger)));
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float())
        return settingsTruncated(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Text and number agree on fractions: "3.9" and 3.9 both give 3.
    if (value.is_string())
        return settingsLeadingInteger(value.get_ref<const std::string&>());
    return 0;
}

double SettingsReader::numberFrom(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string())
        return settingsLeadingNumber(value.get_ref<const std::string&>());
    // Null, lists and objects end up here.
    return 0;
}

bool SettingsReader::flag(const std::string& key) const
{
    // A missing key and a stored false look the same to the caller; flagIfPresent() tells them
    // apart.
    return flagIfPresent(key).value_or(false);
}

std::int64_t SettingsReader::integer(const std::string& key) const
{
    return integerIfPresent(key).value_or(0);
}

std::optional<bool> SettingsReader::flagIfPresent(const std::string& key) const
{
    const auto value = store_.json(key);
    // None means only that the store gave no value: a list under the key still reads as false, not
    // as none.
    return value ? std::optional<bool>(flagFrom(*value)) : std::nullopt;
}

std::optional<std::int64_t> SettingsReader::integerIfPresent(const std::string& key) const
{
    const auto value = store_.json(key);
    return value ? std::optional<std::int64_t>(integerFrom(*value)) : std::nullopt;
}

std::optional<double> SettingsReader::numberIfPresent(const std::string& key) const
{
    const auto value = store_.json(key);
    return value ? std::optional<double>(numberFrom(*value)) : std::nullopt;
}

std::optional<std::string> SettingsReader::string(const std::string& key) const
{
    const auto value = store_.json(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    // Unsigned is tested first here too, so values above the signed range keep their digits.
    if (value->is_number_unsigned())
        return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    if (value->is_number_float()) {
        // A whole number reads without a fraction, as the settings always gave it.
        std::string text = NumberText::shortest(value->get<double>());
        // "12.0" becomes "12", while "2.5" is left alone.
        if (text.ends_with(".0"))
            text.resize(text.size() - 2);
        return text;
    }
    // A boolean, unlike a number, is not turned into text.
    return std::nullopt;
}

std::optional<std::int64_t> SettingsReader::exactInteger(const std::string& key, std::int64_t lowest,
                                                         std::int64_t highest) const
{
    const auto value = store_.json(key);
    if (!value)
        return std::nullopt;
    // Both bounds are allowed, and a value outside them is refused rather than clamped: with 0 to
    // 3, a stored 4 gives none.
    const auto integer = JSONValue::toInt64(*value);
    if (!integer || *integer < lowest || *integer > highest)
        return std::nullopt;
    return integer;
}

std::optional<double> SettingsReader::exactNumber(const std::string& key) const
{
    const auto value = store_.json(key);
    // Text is refused, so a stored "1.5" gives none here but 1.5 from numberIfPresent().
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<std::vector<std::int64_t>> SettingsReader::integerList(const std::string& key) const
{
    const auto value = store_.json(key);
    if (!value)
        return std::nullopt;
    return JSONValue::allElements(*value, JSONValue::toInt64);
}

std::optional<std::vector<std::vector<std::string>>> SettingsReader::stringLists(const std::string& key) const
{
    const auto value = store_.json(key);
    if (!value)
        return std::nullopt;
    return JSONValue::allElements(
        *value, [](const nlohmann::json& row) { return JSONValue::allElements(row, JSONValue::toString); });
}

std::optional<nlohmann::json> SettingsReader::data(const std::string& key) const
{
    return store_.json(key);
}

void SettingsReader::setFlag(const std::string& key, bool value)
{
    store_.setBool(key, value);
}

void SettingsReader::setInteger(const std::string& key, std::int64_t value)
{
    store_.setInteger(key, value);
}

void SettingsReader::setNumber(const std::string& key, std::optional<double> value)
{
    if (value)
        store_.setNumber(key, *value);
    else
        store_.remove(key);
}

void SettingsReader::setString(const std::string& key, const std::optional<std::string>& value)
{
    if (value)
        store_.setString(key, *value);
    else
        store_.remove(key);
}

void SettingsReader::setIntegerList(const std::string& key, const std::vector<std::int64_t>& value)
{
    store_.setJSON(key, value);
}

void SettingsReader::setStringLists(const std::string& key, const std::vector<std::vector<std::string>>& value)
{
    store_.setJSON(key, value);
}

void SettingsReader::setData(const std::string& key, const std::optional<nlohmann::json>& value)
{
    if (value)
        store_.setJSON(key, *value);
    else
        store_.remove(key);
}

std::map<int, std::string> SettingsReader::channelAudioSources(const std::vector<std::vector<std::string>>& rows)
{
    // Each usable row is a channel number and its source. The rows {"+2","a"}, {"2x","b"},
    // {"-1","c"} and {"2","d"} leave the single entry 2 with "d".
    std::map<int, std::string> sources;
    for (const auto& row : rows) {
        if (row.size() != 2)
            continue;
        std::string_view index = row[0];
        if (!index.empty() && index.front() == '+')
            index.remove_prefix(1);
        int channel = 0;
        const auto result = std::from_chars(index.data(), index.data() + index.size(), channel);
        // The parse has to reach the end of the text, which is what turns away "2x"; numbers too
        // large for an int are skipped as well.
        if (index.empty() || result.ec != std::errc() || result.ptr != index.data() + index.size() || channel < 0)
            continue;
        // Assignment rather than insertion, so the last row for a channel wins.
        sources[channel] = row[1];
    }
    return sources;
}

} // namespace palomir
