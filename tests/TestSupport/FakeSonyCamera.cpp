/*
 * With a login set, a request must first pass authorised(): a failure is answered with 401 and a
 * challenge, and a pass is recorded as accepted and handed to the script. A Digest challenge
 * carries the current nonce, which renewNonce() may replace even between a challenge and its
 * answer. mutex_ guards the nonce, the script and the accepted list, while the login stays fixed
 * after construction.
 */
#include "TestSupport/FakeSonyCamera.h"

#include "Net/HTTPAuthorisation.h"
#include "Support/Base64.h"

namespace palomir::test {

namespace {

constexpr const char* kRealm = "Sony Network Camera";
constexpr const char* kOpaque = "5ccc069c403ebaf9f0171e9517f40e41";

std::string md5(const std::string& text) { return HTTPAuthorisation::md5(text); }

} // namespace

FakeSonyCamera::FakeSonyCamera(std::optional<Login> login, Script script)
    : login_(std::move(login)), script_(std::move(script))
{
    // The nonce must exist before the server can take a request and challenge it.
    renewNonce();
    server_ = std::make_unique<LoopbackHTTPServer>([this](const Request& request) { return handle(request); });
}

FakeSonyCamera::~FakeSonyCamera() { server_.reset(); }

std::vector<std::string> FakeSonyCamera::accepted() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

void FakeSonyCamera::setScript(Script script)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void FakeSonyCamera::renewNonce()
{
    std::lock_guard lock(mutex_);
    // The counter gives each nonce a different input text.
    nonce_ = md5("nonce " + std::to_string(++nonces_));
}

std::string FakeSonyCamera::ok(const Request&) { return LoopbackHTTPServer::reply("200 OK", ""); }

std::string FakeSonyCamera::handle(const Request& request)
{
    bool stale = false;
    if (login_ && !authorised(request, stale))
        return LoopbackHTTPServer::reply("401 Unauthorized", "<html>401 Unauthorized</html>",
                                         "WWW-Authenticate: " + challenge(stale) + "\r\n");
    Script script;
    {
        std::lock_guard lock(mutex_);
        accepted_.push_back(request.target);
        // Copied so that the script runs unlocked and may itself call setScript() or renewNonce().
        script = script_;
    }
    return script(request);
}

std::string FakeSonyCamera::challenge(bool stale) const
{
    if (login_->basic)
        return std::string("Basic realm=\"") + kRealm + "\"";
    std::lock_guard lock(mutex_);
    return std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + nonce_ + "\", algorithm=MD5, qop=\"auth\", opaque=\""
        + kOpaque + "\"" + (stale ? ", stale=true" : "");
}

bool FakeSonyCamera::authorised(const Request& request, bool& stale)
{
    auto answer = request.header("Authorization");
    if (!answer)
        return false;
    if (login_->basic) {
        auto pair = login_->user + ":" + login_->password;
        return *answer == "Basic " + Base64::encode({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
    }
    if (answer->rfind("Digest ", 0) != 0)
        return false;
    auto fields = HTTPAuthorisation::digestParameters(std::string_view(*answer).substr(7));
    // A missing parameter reads as an empty string, so the checks need no separate test for
    // presence.
    auto field = [&](const char* name) { return fields.contains(name) ? fields[name] : std::string(); };
    std::string nonce;
    {
        std::lock_guard lock(mutex_);
        nonce = nonce_;
    }
    if (field("username") != login_->user || field("realm") != kRealm || field("uri") != request.target
        || field("qop") != "auth" || field("opaque") != kOpaque || field("nc").size() != 8 || field("cnonce").empty())
        return false;
    auto ha1 = md5(login_->user + ":" + kRealm + ":" + login_->password);
    auto ha2 = md5(request.method + ":" + request.target);
    // Uses the nonce the client sent, not the current one, so the right password on an old nonce
    // still matches and can be told from a wrong password.
    auto expected = md5(ha1 + ":" + field("nonce") + ":" + field("nc") + ":" + field("cnonce") + ":auth:" + ha2);
    if (field("response") != expected)
        return false;
    // A correct answer to an old nonce: the camera asks again, marking the challenge stale.
    stale = field("nonce") != nonce;
    // An old nonce is refused with stale set, so handle() offers the new one marked stale; a wrong
    // password has already returned with stale false.
    return !stale;
}

} // namespace palomir::test
