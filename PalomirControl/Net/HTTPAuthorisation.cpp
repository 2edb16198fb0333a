/*
 * Builds the Authorization value that answers a server's authentication challenges. answering()
 * picks a scheme once and keeps the credentials and the parsed challenge; value() then runs for
 * each request and, for Digest, hashes them with that request's method and URI. With qop=auth the
 * object also counts its calls, so value() changes state and belongs to one request per call.
 * Parsing removes quoting and escapes, the hashes use the plain text, and quoted() puts the
 * escapes back for the fields that are sent.
 */
#include "Net/HTTPAuthorisation.h"

#include "Support/ASCIIText.h"
#include "Support/Base64.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <memory>

namespace palomir {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
constexpr std::size_t kClientNonceBytes = 8;

// Eight random bytes become 16 upper-case hexadecimal digits.
std::string clientNonce()
{
    std::array<std::uint8_t, kClientNonceBytes> bytes {};
    std::size_t filled = 0;
    // getrandom may hand over fewer bytes than asked for, so each turn asks for the remainder
    // behind those already filled.
    while (filled < bytes.size()) {
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    std::string text;
    for (const auto byte : bytes) {
        text += kUpperHexDigits[byte >> 4];
        text += kUpperHexDigits[byte & 0x0F];
    }
    return text;
}

// A quoted-string field: '"' and '\' escaped so a camera's nonce or a user name cannot end the
// field early and add fields of its own.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Only the challenge is folded to lower case, so scheme must be passed in lower case. A challenge
// shorter than the scheme simply compares unequal.
bool startsWithScheme(std::string_view challenge, std::string_view scheme)
{
    return ASCIIText::lowercased(challenge.substr(0, scheme.size())) == scheme;
}

// Compares whole list items: "auth-int, auth" offers it, "auth-int" alone does not.
bool offersAuth(std::string_view qop)
{
    for (const auto piece : ASCIIText::split(qop, ','))
        if (ASCIIText::trimmed(piece, ASCIIText::kLineBlanks) == "auth")
            return true;
    return false;
}

} // namespace

HTTPAuthorisation::HTTPAuthorisation(bool digest, RTSPCredentials credentials,
                                     std::map<std::string, std::string> parameters)
    : digest_(digest), credentials_(std::move(credentials)), parameters_(std::move(parameters))
{
    // Without an offer of "auth", digestValue() uses the shorter response with no count and no
    // client nonce.
    if (const auto qop = parameters_.find("qop"); qop != parameters_.end())
        qopAuth_ = offersAuth(qop->second);
}

std::optional<HTTPAuthorisation> HTTPAuthorisation::answering(const std::vector<std::string>& challenges,
                                                              const RTSPCredentials& credentials)
{
    // Digest gets a full pass before Basic is considered, so the order of the challenges does not
    // matter between the two. A Digest challenge lacking realm or nonce is passed over, and a
    // later one or Basic can still be chosen.
    for (const auto& challenge : challenges) {
        if (!startsWithScheme(challenge, "digest"))
            continue;
        auto parameters = digestParameters(std::string_view(challenge).substr(6));
        if (parameters.contains("realm") && parameters.contains("nonce"))
            return HTTPAuthorisation(true, credentials, std::move(parameters));
    }
    for (const auto& challenge : challenges)
        if (startsWithScheme(challenge, "basic"))
            return HTTPAuthorisation(false, credentials, {});
    return std::nullopt;
}

std::string HTTPAuthorisation::value(std::string_view method, std::string_view uri)
{
    if (digest_)
        return digestValue(method, uri);
    const auto pair = credentials_.username + ":" + credentials_.password;
    return "Basic " + Base64::encode({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
}

std::string HTTPAuthorisation::digestValue(std::string_view method, std::string_view uri)
{
    // answering() lets a Digest object exist only with both entries present, so at() finds them.
    const auto& realm = parameters_.at("realm");
    const auto& nonce = parameters_.at("nonce");
    const auto ha1 = md5(credentials_.username + ":" + realm + ":" + credentials_.password);
    // The uri hashed here is also sent in the uri field, so it must be the one the request itself
    // carries.
    const auto ha2 = md5(std::string(method) + ":" + std::string(uri));
    std::string response, qopFields;
    if (qopAuth_) {
        // Eight digits and the terminator. The count is raised before use, so the first call
        // writes 00000001.
        char count[9];
        std::snprintf(count, sizeof count, "%08x", ++nonceCount_);
        const auto cnonce = clientNonce();
        // The count and client nonce hashed here must be the same text as in qopFields, since the
        // server recomputes the hash from those fields.
        response = md5(ha1 + ":" + nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        qopFields = std::string(", qop=auth, nc=") + count + ", cnonce=" + quoted(cnonce);
    } else {
        response = md5(ha1 + ":" + nonce + ":" + ha2);
    }
    auto text = "Digest username=" + quoted(credentials_.username) + ", realm=" + quoted(realm)
        + ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri) + ", response=" + quoted(response) + qopFields;
    // Handed back as it came, and not part of any hash.
    if (const auto opaque = parameters_.find("opaque"); opaque != parameters_.end())
        text += ", opaque=" + quoted(opaque->second);
    return text;
}

std::map<std::string, std::string> HTTPAuthorisation::digestParameters(std::string_view text)
{
    std::map<std::string, std::string> parameters;
    std::size_t at = 0;
    while (at < text.size()) {
        // Whichever comes first decides: '=' ends a name, ',' ends a piece that has no value. With
        // neither left, the remaining text is dropped.
        const auto end = text.find_first_of(",=", at);
        if (end == std::string_view::npos)
            break;
        if (text[end] == ',') { // a piece without '='
            at = end + 1;
            continue;
        }
        const auto name = ASCIIText::lowercased(ASCIIText::trimmed(text.substr(at, end - at), ASCIIText::kLineBlanks));
        at = text.find_first_not_of(" \t", end + 1);
        // Nothing but blanks after '=' gives an empty value.
        if (at == std::string_view::npos)
            at = text.size();
        std::string value;
        if (at < text.size() && text[at] == '"') {
            // For realm="a, b", nonce=x the loop copies a, b with its comma and stops at the
            // closing quote; the search below then finds the comma before nonce. An unclosed quote
            // takes the rest of the text and ends the parse.
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                value += text[at];
            }
            at = text.find(',', at);
        } else {
            const auto comma = text.find(',', at);
            // With no further comma the length is npos, which takes everything to the end.
            const auto raw = text.substr(at, comma == std::string_view::npos ? comma : comma - at);
            value = std::string(ASCIIText::trimmed(raw, ASCIIText::kLineBlanks));
            at = comma;
        }
        if (!name.empty())
            parameters[name] = std::move(value);
        if (at == std::string_view::npos)
            break;
        // Steps over the comma that ended this value.
        ++at;
    }
    return parameters;
}

std::string HTTPAuthorisation::md5(std::string_view text)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    // The buffer fits the largest digest OpenSSL has; length comes back as 16 for MD5, which gives
    // the 32 digits.
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace palomir
