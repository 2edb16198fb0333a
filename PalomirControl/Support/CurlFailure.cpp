#include "Support/CurlFailure.h"

namespace palomir {

std::string CurlFailure::sentence(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "The request timed out.";
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to the server.";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "A server with the specified hostname could not be found.";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "The address is not a valid HTTP URL.";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return "The network connection was lost.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return "A secure connection could not be made. Check the address, or use http:// for a camera without one.";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_TOO_MANY_REDIRECTS:
        return "The answer could not be read. Check that the address is the camera's.";
    default:
        return "The request failed. Check the address and the network, then try again.";
    }
}

} // namespace palomir
