#pragma once

#include "PalomirMediaCore.h"
#include "TestSupport/NDIStandin.h"

#include <memory>

namespace palomir::test {

struct NDISenderRelease {
    void operator()(PalomirNDISender* sender) const { palomirndi_sender_release(sender); }
};
using NDIStandinSender = std::unique_ptr<PalomirNDISender, NDISenderRelease>;

// A sender of the stand-in runtime, found by the finders under `name` at `url` ("host:port").
inline NDIStandinSender ndiStandinSender(const char* name, const char* url)
{
    NDIStandinSender made(palomirndi_sender_create(name));
    if (auto setURL = ndiStandinFunction<void (*)(const char*, const char*)>("standin_ndi_set_url"))
        setURL(name, url);
    return made;
}

} // namespace palomir::test
