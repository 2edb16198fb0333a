/*
 * Turns the text of an RTSP request into method, URL, headers and sequence number, and writes
 * replies that echo that number as CSeq. Header names are stored in lower case, which lets the
 * script look them up however the client spelt them.
 */
#include "TestSupport/CameraRequest.h"

#include <cctype>

namespace palomir::test {

namespace {

std::string cameraRequestLowercased(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CameraRequest CameraRequest::parse(const std::string& text)
{
    CameraRequest request;
    request.text = text;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        // A last line without CRLF runs to the end of the text, and the next start then lies past
        // it, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const auto line = text.substr(start, end - start);
        start = end + 2;
        if (first) {
            first = false;
            const auto space = line.find(' ');
            request.method = line.substr(0, space);
            const auto second = line.find(' ', space + 1);
            request.url = line.substr(space + 1, second - space - 1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[cameraRequestLowercased(line.substr(0, colon))] = value;
    }
    if (const auto cseq = request.headers.find("cseq"); cseq != request.headers.end())
        request.sequence = std::stoll(cseq->second);
    return request;
}

std::string CameraRequest::header(const std::string& name) const
{
    // The name must be given in lower case; an absent header and an empty one both return an empty
    // string.
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::string cameraReply(const CameraRequest& request, int status, const std::string& headers, const std::string& body)
{
    auto text = "RTSP/1.0 " + std::to_string(status) + " Whatever\r\nCSeq: " + std::to_string(request.sequence) + "\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

} // namespace palomir::test
