/*
 * Builds each request by appending to one string: the request line with its CSeq, then the
 * headers, then the empty line that ends the message. The public methods differ in the method name
 * and in the headers they add. Nothing is sent or remembered here, so the caller supplies the
 * sequence number, session and authorisation each time.
 */
#include "Media/RTSPRequest.h"

namespace palomir {

namespace {

std::string requestLine(std::string_view method, std::string_view url, std::int64_t sequence)
{
    return std::string(method) + " " + std::string(url) + " RTSP/1.0\r\nCSeq: " + std::to_string(sequence) + "\r\n";
}

// Name and value go in unchanged, so neither may hold a line break of its own.
void appendHeader(std::string& text, std::string_view name, std::string_view value)
{
    text.append(name).append(": ").append(value).append("\r\n");
}

} // namespace

std::string RTSPRequest::exchange(std::string_view method, std::string_view url, std::int64_t sequence,
                                  const std::optional<std::string>& session,
                                  const std::optional<std::string>& authorisation, const std::vector<Header>& headers)
{
    auto text = requestLine(method, url, sequence);
    appendHeader(text, "User-Agent", kUserAgent);
    if (session)
        appendHeader(text, "Session", *session);
    if (authorisation)
        appendHeader(text, "Authorization", *authorisation);
    for (const auto& [name, value] : headers)
        appendHeader(text, name, value);
    // The last header has already ended its line, so one more CR LF makes the empty line.
    return text + "\r\n";
}

std::string RTSPRequest::keepAlive(std::string_view url, std::int64_t sequence, std::string_view session,
                                   const std::optional<std::string>& authorisation)
{
    auto text = requestLine("GET_PARAMETER", url, sequence);
    appendHeader(text, "Session", session);
    if (authorisation)
        appendHeader(text, "Authorization", *authorisation);
    return text + "\r\n";
}

std::string RTSPRequest::teardown(std::string_view url, std::int64_t sequence, std::string_view session)
{
    auto text = requestLine("TEARDOWN", url, sequence);
    appendHeader(text, "Session", session);
    return text + "\r\n";
}

} // namespace palomir
