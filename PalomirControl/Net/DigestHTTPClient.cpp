/*
 * Sends a request through the shared transport and, on a 401, once more with an answer to the
 * camera's challenge. Answers are kept in a map keyed by origin, so a later request to the same
 * origin carries its header on the first try. A stale answer costs one refused exchange, after
 * which the new challenge replaces it. The mutex guards the map alone and is not held during
 * network calls.
 */
#include "Net/DigestHTTPClient.h"

#include "Support/ASCIIText.h"

#include <algorithm>

namespace palomir {

namespace {

struct Target {
    std::string origin; // "scheme://host:port", the key a camera's challenge is kept under
    std::string uri;    // path and query, the "uri" a digest answer covers
};

Target targetOf(const std::string& url)
{
    auto scheme = url.find("://");
    auto authority = scheme == std::string::npos ? 0 : scheme + 3;
    auto end = url.find_first_of("/?#", authority);
    if (end == std::string::npos)
        return {url, "/"};
    auto uri = url.substr(end, url.find('#', end) - end);
    if (uri.front() != '/')
        uri = "/" + uri;
    return {url.substr(0, end), uri};
}

std::vector<std::string> challengesOf(const HTTPClient::Response& response)
{
    std::vector<std::string> challenges;
    // A reply may carry several challenges under the same header name, whose case can vary, so
    // each is collected.
    for (const auto& [name, value] : response.headers)
        if (ASCIIText::lowercased(name) == "www-authenticate")
            challenges.push_back(value);
    return challenges;
}

} // namespace

DigestHTTPClient::DigestHTTPClient(HTTPClient& transport, std::string user, std::string password)
    : transport_(transport), user_(std::move(user)), password_(std::move(password))
{
}

HTTPClient::Response DigestHTTPClient::perform(HTTPClient::Request request)
{
    auto target = targetOf(request.url);
    // The header goes on a copy: the retry starts from the untouched request and never carries two
    // Authorization headers.
    HTTPClient::Request first = request;
    if (auto header = authorisation(target.origin, request))
        first.headers.push_back(*header);
    auto response = transport_.perform(std::move(first));
    if (!response.replied || response.status != 401)
        return response;

    auto answer = HTTPAuthorisation::answering(challengesOf(response), {user_, password_});
    if (!answer) {
        forget(target.origin);
        return response;
    }
    remember(target.origin, std::move(*answer));
    auto header = authorisation(target.origin, request);
    if (!header)
        return response;
    request.headers.push_back(*header);
    auto answered = transport_.perform(std::move(request));
    if (answered.replied && answered.status == 401)
        forget(target.origin);
    return answered;
}

std::optional<std::string> DigestHTTPClient::authorisation(const std::string& origin, const HTTPClient::Request& request)
{
    std::lock_guard lock(mutex_);
    auto it = answers_.find(origin);
    if (it == answers_.end())
        return std::nullopt;
    auto value = it->second.answer.value(request.method, targetOf(request.url).uri);
    // A camera's realm or nonce, or the sign-in itself, holding a line break would split the
    // header and smuggle lines of its own into the request.
    if (!ASCIIText::isOneLine(value))
        return std::nullopt;
    return "Authorization: " + value;
}

void DigestHTTPClient::remember(const std::string& origin, HTTPAuthorisation answer)
{
    std::lock_guard lock(mutex_);
    // Erasing first means a renewed challenge evicts no other camera, lets the emplace below take
    // effect, and gets a fresh sequence number.
    answers_.erase(origin);
    if (answers_.size() >= kMaxRememberedCameras) {
        auto oldest = std::min_element(answers_.begin(), answers_.end(), [](const auto& a, const auto& b) {
            return a.second.sequence < b.second.sequence;
        });
        answers_.erase(oldest);
    }
    answers_.emplace(origin, Remembered {std::move(answer), nextSequence_++});
}

void DigestHTTPClient::forget(const std::string& origin)
{
    std::lock_guard lock(mutex_);
    answers_.erase(origin);
}

} // namespace palomir
