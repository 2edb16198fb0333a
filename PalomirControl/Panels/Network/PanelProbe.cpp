/*
 * Asks a panel for its selected camera with one HTTP request and reads the number from the end of
 * the reply. identify pairs that number with the host, selectedCamera makes and checks the
 * request, and parseSelectedCamera handles the text alone.
 */
#include "Panels/Network/PanelProbe.h"

#include "Net/HTTPClient.h"
#include "Support/ASCIIText.h"
#include "Support/UTF8.h"

#include <chrono>
#include <cmath>

namespace palomir {

std::optional<int> PanelProbe::parseSelectedCamera(std::string_view body)
{
    std::string_view text = ASCIIText::trimmed(body);
    if (text.substr(0, 3) != "XQC")
        return std::nullopt;
    // The last non-empty piece between colons is the number; a "+" before its sign is passed over.
    auto number = ASCIIText::split(text, ':').back();
    // For "XQC:01:+-1" the last piece is "+-1", and "-1" goes on to the integer parser.
    if (number.starts_with("+-"))
        number.remove_prefix(1);
    return ASCIIText::integer<int>(number);
}

std::optional<int> PanelProbe::selectedCamera(const std::string& host, double timeout)
{
    auto url = HTTPClient::parseURL("http://" + host + "/cgi-bin/aw_cam?cmd=XQC:01&res=1");
    if (!url || !std::isfinite(timeout) || timeout <= 0)
        return std::nullopt;
    // The finite check above and the cap of an hour keep this conversion in range. Rounding up
    // turns 0.0004 s into 1 ms, not 0.
    auto limit = std::chrono::milliseconds(static_cast<long long>(std::ceil(std::min(timeout, 3600.0) * 1000)));
    auto response = HTTPClient::palomirControl().perform({*url, "GET", {"User-Agent: Palomir"}, {}, limit});
    if (!response.replied || response.status != 200 || response.body.size() > kMaxReplyBytes
        || !UTF8::isValid(response.body))
        return std::nullopt;
    return parseSelectedCamera(response.body);
}

std::optional<PanelProbe::Identity> PanelProbe::identify(const std::string& host, double timeout)
{
    // This tests whether a number came back, not its value, so camera 0 still gives an identity.
    if (auto camera = selectedCamera(host, timeout))
        return Identity {*camera, host};
    return std::nullopt;
}

} // namespace palomir
