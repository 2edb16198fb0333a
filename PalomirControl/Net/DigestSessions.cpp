#include "Net/DigestSessions.h"

#include <algorithm>

namespace palomir {

namespace {

// A camera's whole answer fits here: control replies are short, stills are single JPEG pictures.
constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

} // namespace

DigestSessions::DigestSessions()
    : transport_({"palomirDigest", HTTPClient::Milliseconds(2000), HTTPClient::Milliseconds(4000), {}, 2, kMaxReplyBytes})
{
}

DigestSessions& DigestSessions::shared()
{
    // Kept for the life of the process; never destroyed, so no exit-time join can hang.
    static auto* sessions = new DigestSessions();
    return *sessions;
}

std::shared_ptr<DigestHTTPClient> DigestSessions::session(const std::string& user, const std::string& password)
{
    std::lock_guard guard(lock_);
    auto key = std::make_pair(user, password);
    if (auto it = sessions_.find(key); it != sessions_.end())
        return it->second.client;
    if (sessions_.size() >= kMaxSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.sequence < b.second.sequence;
        });
        sessions_.erase(oldest);
    }
    auto client = std::make_shared<DigestHTTPClient>(transport_, user, password);
    sessions_.emplace(std::move(key), Entry {client, nextSequence_++});
    return client;
}

HTTPClient::Response DigestSessions::perform(HTTPClient::Request request, const std::optional<Credential>& credential,
                                             HTTPClient& plain)
{
    if (!credential)
        return plain.perform(std::move(request));
    return shared().session(credential->username, credential->password)->perform(std::move(request));
}

} // namespace palomir
