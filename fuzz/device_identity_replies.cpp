// Reply bodies that say what answered at an address: an AW panel's selected camera ("XQC…"), an AW
// camera's model ("OID:…") and a Sony camera's web page. Anything on the address may answer.
#include "Camera/CameraIdentityReply.h"
#include "Panels/Network/PanelProbe.h"
#include "Support/ASCIIText.h"

#include <cstdlib>
#include <string>
#include <string_view>

using palomir::ASCIIText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    // A camera number is read from a reply that begins "XQC", and its digits are in the reply.
    if (auto camera = palomir::PanelProbe::parseSelectedCamera(body)) {
        const long long number = *camera;
        if (!ASCIIText::trimmed(body).starts_with("XQC")
            || body.find(std::to_string(number < 0 ? -number : number)) == std::string_view::npos)
            std::abort();
    }

    // A model is part of the reply, with nothing to trim left at either end.
    if (auto model = palomir::CameraIdentityReply::panasonicModel(body)) {
        if (body.find(*model) == std::string_view::npos || ASCIIText::trimmed(*model) != *model)
            std::abort();
    }

    if (palomir::CameraIdentityReply::mentionsSony(body) && body.size() < 4)
        std::abort();
    return 0;
}
