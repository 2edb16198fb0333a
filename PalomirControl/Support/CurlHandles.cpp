#include "Support/CurlHandles.h"

#include <curl/curl.h>

namespace palomir {

void CurlEasyCleanup::operator()(void* easy) const
{
    curl_easy_cleanup(easy);
}

void CurlMultiCleanup::operator()(void* multi) const
{
    curl_multi_cleanup(multi);
}

void CurlListCleanup::operator()(curl_slist* list) const
{
    curl_slist_free_all(list);
}

void CurlURLCleanup::operator()(Curl_URL* url) const
{
    curl_url_cleanup(url);
}

CurlEasyPtr curlEasyInit()
{
    return CurlEasyPtr(curl_easy_init());
}

CurlMultiPtr curlMultiInit()
{
    return CurlMultiPtr(curl_multi_init());
}

CurlURLPtr curlURL()
{
    return CurlURLPtr(curl_url());
}

} // namespace palomir
