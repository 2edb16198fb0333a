// Whole AW panel requests from the network: any bytes must give one complete reply, and only a
// counted command may reach the application.
#include "Panels/AW/AWPanelMessage.h"

#include <cstdlib>
#include <span>
#include <string>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    AWPanelMessage::CameraState camera;
    camera.autoFocus = data[0] & 1;
    camera.autoIris = data[0] & 2;
    auto handled = AWPanelMessage::handling(std::span(data + 1, size - 1), camera, data[0] >> 4, data[0] & 4);

    if (handled.command && !handled.commandText)
        std::abort();
    if (handled.reply == AWPanelMessage::Handling::Reply::eventRegistration) {
        AWPanelMessage::queryValue("connect", handled.target);
        AWPanelMessage::queryValue("my_port", handled.target);
        return 0;
    }
    const std::string reply = AWPanelMessage::contentReply(handled.body);
    const std::string length = "Content-Length: " + std::to_string(handled.body.size()) + "\r\n";
    if (reply.find(length) == std::string::npos || !reply.ends_with(handled.body))
        std::abort();
    return 0;
}
