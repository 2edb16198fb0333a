#pragma once

#include "Net/DigestHTTPClient.h"
#include "Net/HTTPClient.h"
#include "System/PalomirSecretVault.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace palomir {

// The process-wide cache of sign-in clients, one per (user name, password) pair, made on first
// use. Every camera and every caller with the same pair gets the same client, so a camera's
// challenge is answered once and remembered for all of them. Keyed by the pair itself, never by a
// joined text, so "a:b" + "c" and "a" + "b:c" stay two sign-ins. The clients share one transport
// (2 s per request, 4 s per exchange, at most 2 connections per host, no headers of its own), so a
// new pair costs no thread. Safe to use from any thread.
class DigestSessions {
public:
    using Credential = PalomirSecretVault::Credential;

    // Sign-ins kept at once; beyond it the least recently made is dropped from the cache (a caller
    // still holding it keeps using it).
    static constexpr std::size_t kMaxSessions = 256;

    static DigestSessions& shared();

    // The client for the pair: the cached one, or a new one kept from now on.
    std::shared_ptr<DigestHTTPClient> session(const std::string& user, const std::string& password);

    // The request through the sign-in client of `credential`, or through `plain` without one.
    static HTTPClient::Response perform(HTTPClient::Request request, const std::optional<Credential>& credential,
                                        HTTPClient& plain);

    DigestSessions(const DigestSessions&) = delete;
    DigestSessions& operator=(const DigestSessions&) = delete;

private:
    DigestSessions();

    struct Entry {
        std::shared_ptr<DigestHTTPClient> client;
        std::size_t sequence;
    };

    HTTPClient transport_;
    std::mutex lock_;
    std::map<std::pair<std::string, std::string>, Entry> sessions_;
    std::size_t nextSequence_ = 0;
};

} // namespace palomir
