#pragma once

#include "TestSupport/ScriptedRouter.h"

#include <QSize>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace palomir {
class RoutingView;
}

namespace palomir::test {

class UIFixture;

// The Routing page's router on loopback: the labels of a studio router ("CAM n" inputs, outputs
// "REC 1" … "REC 4" then "MON n"), the state pointed at a router port and connected, and the
// stills the page shows.
struct RoutingSetups {
    static constexpr const char* kHost = "127.0.0.1";
    static constexpr int kRecordOutputs = 4;

    // "CAM 1" … "CAM count".
    static std::vector<std::string> cameraInputs(int count);
    // "REC 1" … "REC 4", then "MON 5" … up to `count`.
    static std::vector<std::string> recorderOutputs(int count);
    // A router of `inputs` cameras and 8 outputs, with `routing`; routes confirmed at once.
    static ScriptedRouter::Script studio(int inputs, std::map<int, int> routing);

    // Before the state is built: its router client talks to `port`.
    static void useRouterPort(UIFixture& fixture, std::uint16_t port);
    // The state connects to 127.0.0.1 (or `address`); waits, boundedly, until the router reports
    // `inputs` inputs. Whether it did.
    static bool connect(UIFixture& fixture, int inputs, const std::string& address = kHost);
    // The main window (built at `size` when new) on the Routing tab; its page.
    static RoutingView& page(UIFixture& fixture, QSize size = {1280, 760});
    // A still of one flat colour stored under the input's key for `host`.
    static void storeStill(const std::string& host, int input, std::uint32_t bgra);
};

} // namespace palomir::test
