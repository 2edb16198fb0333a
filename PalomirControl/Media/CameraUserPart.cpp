#include "Media/CameraUserPart.h"

#include "Media/RTSPAddress.h"
#include "Support/Hex.h"
#include "System/PalomirDiagnostics.h"

#include <exception>
#include <string_view>

namespace palomir {

namespace {

// A URL's user information is percent-encoded; "%" not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto high = text[i] == '%' && i + 2 < text.size() ? Hex::digitValue(text[i + 1]) : std::nullopt;
        const auto low = high ? Hex::digitValue(text[i + 2]) : std::nullopt;
        if (high && low) {
            out += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "user:password" (the password may be missing or empty).
CameraCredentials::Credential credentialOf(std::string_view userInfo, bool encoded)
{
    const auto colon = userInfo.find(':');
    const std::string_view user = userInfo.substr(0, colon);
    const std::string_view password = colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1);
    if (!encoded)
        return {std::string(user), std::string(password)};
    return {percentDecoded(user), percentDecoded(password)};
}

// The user part of a host as typed: everything before its last "@" ahead of any "/", as in an
// address.
std::optional<CameraCredentials::Credential> takeFromHost(std::string& host)
{
    const auto at = std::string_view(host).substr(0, host.find('/')).rfind('@');
    if (at == std::string::npos)
        return std::nullopt;
    auto credential = credentialOf(std::string_view(host).substr(0, at), false);
    host.erase(0, at + 1);
    return credential;
}

// The user part of an RTSP address, found as its redaction finds it.
std::optional<CameraCredentials::Credential> takeFromURL(std::string& url)
{
    const auto userInfo = RTSPAddress::userInfo(url);
    if (!userInfo)
        return std::nullopt;
    url = RTSPAddress::withoutUserInfo(url);
    return credentialOf(*userInfo, true);
}

} // namespace

CameraUserPart::Taken CameraUserPart::take(Camera camera)
{
    // A bare "@" holds no sign-in; it is dropped all the same.
    const auto signIn = [](std::optional<CameraCredentials::Credential> found) {
        return found && (!found->username.empty() || !found->password.empty()) ? found : std::nullopt;
    };
    auto credential = signIn(takeFromHost(camera.host));
    if (camera.streamURL) {
        auto fromURL = signIn(takeFromURL(*camera.streamURL));
        if (!credential)
            credential = std::move(fromURL);
    }
    if (credential)
        camera.username = credential->username;
    return {std::move(camera), std::move(credential)};
}

void CameraUserPart::keep(const Taken& taken)
{
    if (!taken.credential)
        return;
    try {
        CameraCredentials::store(taken.credential->username, taken.credential->password, taken.camera.id);
    } catch (const std::exception& error) {
        PalomirDiagnostics::note("camera-sign-in-not-kept id=" + taken.camera.id.string() + " error=" + error.what());
    }
}

std::vector<CameraUserPart::Taken> CameraUserPart::takeAll(std::vector<Camera>& cameras)
{
    std::vector<Taken> changed;
    for (auto& camera : cameras) {
        auto taken = take(camera);
        if (taken.camera == camera)
            continue;
        camera = taken.camera;
        changed.push_back(std::move(taken));
    }
    return changed;
}

} // namespace palomir
