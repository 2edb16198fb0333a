// The WWW-Authenticate values of a camera's 401 (one per line of the input), answered with a log-in
// for two requests in a row. Whatever the camera offers, an answer never carries the password in the
// clear unless the camera asked for Basic, and quotes the camera's own values so that they read back
// exactly. (Its callers refuse a value that would not stay one header line.)
#include "Net/HTTPAuthorisation.h"
#include "Support/ASCIIText.h"

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using palomir::ASCIIText;
using palomir::HTTPAuthorisation;

// More challenges than a camera sends, so a run stays short.
constexpr std::size_t kMaxChallenges = 8;
constexpr std::string_view kURI = "rtsp://camera.local/stream\"1";
constexpr std::string_view kPassword = "s3cret";

// The password is only looked for when the camera did not send it itself.
void checkDigest(const std::string& value, const std::map<std::string, std::string>& offered, bool passwordOffered)
{
    constexpr std::string_view kScheme = "Digest ";
    if (!value.starts_with(kScheme) || (!passwordOffered && value.find(kPassword) != std::string::npos))
        std::abort();
    auto answer = HTTPAuthorisation::digestParameters(std::string_view(value).substr(kScheme.size()));
    if (answer["username"] != "op\"erator" || answer["uri"] != kURI || answer["realm"] != offered.at("realm")
        || answer["nonce"] != offered.at("nonce") || answer["response"].size() != 32)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> challenges;
    for (auto line : ASCIIText::split(text, '\n')) {
        if (challenges.size() == kMaxChallenges)
            break;
        challenges.emplace_back(line);
    }

    for (const auto& challenge : challenges) {
        for (const auto& [name, value] : HTTPAuthorisation::digestParameters(challenge))
            if (name.empty() || name != ASCIIText::lowercased(name))
                std::abort();
    }

    auto answer = HTTPAuthorisation::answering(challenges, {"op\"erator", std::string(kPassword)});
    if (!answer)
        return 0;
    std::map<std::string, std::string> offered;
    for (const auto& challenge : challenges) {
        if (ASCIIText::lowercased(std::string_view(challenge).substr(0, 6)) != "digest")
            continue;
        offered = HTTPAuthorisation::digestParameters(std::string_view(challenge).substr(6));
        if (offered.contains("realm") && offered.contains("nonce"))
            break;
    }
    for (int request = 0; request < 2; ++request) {
        const std::string value = answer->value(request == 0 ? "DESCRIBE" : "SETUP", kURI);
        if (answer->isDigest())
            checkDigest(value, offered, text.find(kPassword) != std::string_view::npos);
        else if (!value.starts_with("Basic "))
            std::abort();
    }
    return 0;
}
