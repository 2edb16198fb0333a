#include "Camera/SonyCGIInquiry.h"

#include <charconv>

namespace palomir {

namespace {

template <typename Visit>
void forEachPiece(std::string_view body, Visit visit)
{
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        if (end > start)
            visit(body.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<std::int64_t> integer(std::string_view text, int base)
{
    // from_chars takes a "-" but not a "+"; a "+" must not be followed by a second sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

SonyCGIInquiry::Settings SonyCGIInquiry::parse(std::string_view body)
{
    Settings settings;
    forEachPiece(body, [&](std::string_view piece) {
        auto equals = piece.find('=');
        if (equals != std::string_view::npos)
            settings[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
    });
    return settings;
}

std::optional<std::string> SonyCGIInquiry::modelName(std::string_view body)
{
    static constexpr std::string_view kModelKey = "ModelName=";
    std::optional<std::string> model;
    forEachPiece(body, [&](std::string_view piece) {
        if (!model && piece.substr(0, kModelKey.size()) == kModelKey)
            model = std::string(piece.substr(kModelKey.size()));
    });
    if (!model && body.find("CGIVersion=") != std::string_view::npos)
        model = "Sony camera";
    return model;
}

std::optional<std::int64_t> SonyCGIInquiry::hexInteger(std::string_view text) { return integer(text, 16); }

std::optional<std::int64_t> SonyCGIInquiry::decimalInteger(std::string_view text) { return integer(text, 10); }

} // namespace palomir
