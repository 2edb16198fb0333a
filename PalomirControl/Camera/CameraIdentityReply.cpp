/*
 * Recognises a camera from the body of its reply, refusing text that is not valid UTF-8 before
 * looking at it.
 */
#include "Camera/CameraIdentityReply.h"

#include "Support/ASCIIText.h"
#include "Support/UTF8.h"

#include <algorithm>

namespace palomir {

std::optional<std::string_view> CameraIdentityReply::panasonicModel(std::string_view body)
{
    constexpr std::string_view kPrefix = "OID:";
    if (!UTF8::isValid(body))
        return std::nullopt;
    std::string_view text = ASCIIText::trimmed(body);
    if (!text.starts_with(kPrefix))
        return std::nullopt;
    // "OID: AW-UE100" gives "AW-UE100". The view points into the caller's body and must not
    // outlive it.
    return ASCIIText::trimmed(text.substr(kPrefix.size()));
}

bool CameraIdentityReply::mentionsSony(std::string_view page)
{
    constexpr std::string_view kWord = "sony";
    if (!UTF8::isValid(page))
        return false;
    auto found = std::search(page.begin(), page.end(), kWord.begin(), kWord.end(),
                             [](char a, char b) { return ASCIIText::lowercased(a) == b; });
    return found != page.end();
}

} // namespace palomir
