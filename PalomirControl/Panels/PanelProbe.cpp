/*
 * Asks a panel over HTTP which camera it has selected, and takes a usable answer as the sign that
 * a panel is at that host. The reply must pass checks of status, size and UTF-8 before its text is
 * parsed, and a failed check gives an empty result.
 */
#include "Panels/PanelProbe.h"

#include "Net/HTTPClient.h"
#include "Support/UTF8.h"
#include "Support/WhiteSpace.h"

#include <charconv>
#include <chrono>
#include <cmath>

namespace palomir {

namespace {

std::optional<int> parseInteger(std::string_view text)
{
    // from_chars accepts a minus sign but no plus, so one plus is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> PanelProbe::parseSelectedCamera(std::string_view body)
{
    std::string_view text = WhiteSpace::trimmed(body);
    if (text.substr(0, 3) != "XQC")
        return std::nullopt;
    // The last non-empty piece between colons is the number.
    std::string_view last;
    // "XQC:01:3" has the pieces "XQC", "01" and "3", which gives 3. A bare "XQC" is its own last
    // piece and fails as a number.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(':', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            last = text.substr(start, end - start);
        start = end + 1;
    }
    return parseInteger(last);
}

std::optional<int> PanelProbe::selectedCamera(const std::string& host, double timeout)
{
    auto url = HTTPClient::parseURL("http://" + host + "/cgi-bin/aw_cam?cmd=XQC:01&res=1");
    if (!url || !std::isfinite(timeout) || timeout <= 0)
        return std::nullopt;
    // Rounded up so that a tiny timeout does not become zero: 0.0004 s gives 1 ms. The cap of 3600
    // s keeps the cast in range.
    auto limit = std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(timeout, 3600.0) * 1000)));
    auto response = HTTPClient::palomirControl().perform({*url, "GET", {"User-Agent: Palomir"}, {}, limit});
    if (!response.replied || response.status != 200 || response.body.size() > kMaxReplyBytes
        || !UTF8::isValid(response.body))
        return std::nullopt;
    return parseSelectedCamera(response.body);
}

std::optional<PanelProbe::Identity> PanelProbe::identify(const std::string& host, double timeout)
{
    if (auto camera = selectedCamera(host, timeout))
        return Identity {*camera, host};
    return std::nullopt;
}

} // namespace palomir
