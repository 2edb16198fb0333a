#pragma once

#include <string>
#include <vector>

namespace palomir::test {

// The orderly shut-down's steps, by name, in the order they run.
inline const std::vector<std::string> kShutDownSteps {
    "save the camera list",
    "save the controller mapping and keyboard speeds",
    "stop the status timer",
    "stop the preflight",
    "stop the capture-card watch",
    "stop the game controllers",
    "stop the keyboard driver",
    "release the camera feeds",
    "stop the discovery",
    "stop the AW panel listener",
    "stop the VISCA and Pelco panel listeners",
    "stop the Stream Deck bridge",
    "stop every camera",
    "stop the ATEM panel emulation",
    "stop the programme frame loop",
    "stop the stream",
    "stop the capture-card recording",
    "stop the USB recordings",
    "shut the USB captures down",
    "shut the network channels down",
    "release the capture devices",
    "finish the programme recording",
    "let the stream's destinations close",
    "put the router's scanned output back",
    "stop the NDI output",
    "stop the recording scheduler",
    "stop the programme audio",
    "disconnect the router",
    "write the settings and lists",
};

} // namespace palomir::test
