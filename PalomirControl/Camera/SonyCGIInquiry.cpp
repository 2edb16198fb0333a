/*
 * Cuts a camera's inquiry answer at each "&" and reads it either as a map of settings or for the
 * model name alone, with helpers that turn a setting's text into an integer.
 */
#include "Camera/SonyCGIInquiry.h"

#include "Support/ASCIIText.h"

namespace palomir {

namespace {

template <typename Visit>
void forEachPiece(std::string_view body, Visit visit)
{
    for (const auto piece : ASCIIText::split(body, '&'))
        visit(piece);
}

} // namespace

SonyCGIInquiry::Settings SonyCGIInquiry::parse(std::string_view body)
{
    Settings settings;
    forEachPiece(body, [&](std::string_view piece) {
        auto equals = piece.find('=');
        // Only the first "=" splits, so a=b=c gives the key a and the value b=c.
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

std::optional<std::int64_t> SonyCGIInquiry::hexInteger(std::string_view text)
{
    // The caller must know the setting's base: "8000" is 32768 here but 8000 in decimalInteger.
    return ASCIIText::integer<std::int64_t>(text, 16);
}

std::optional<std::int64_t> SonyCGIInquiry::decimalInteger(std::string_view text)
{
    return ASCIIText::integer<std::int64_t>(text, 10);
}

} // namespace palomir
