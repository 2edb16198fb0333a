#!/usr/bin/python3
"""A GStreamer RTSP server on 127.0.0.1 playing test cameras, for the RTSP client tests.

Three servers on ephemeral ports: one open, one asking for Basic and one for Digest log-in
(user "operator", password "secret"). Each serves
  /h264aac   H.264 320x240 at 25 fps with AAC 48 kHz stereo
  /h265pcmu  H.265 320x240 at 25 fps with G.711 mu-law 8 kHz mono
  /h264hd    H.264 1920x1080 at 25 fps, no sound (for the throughput benchmark)
Prints one JSON line {"open": port, "basic": port, "digest": port} when ready, then serves until
its standard input ends or it is signalled.
"""

import json
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

USER = "operator"
PASSWORD = "secret"

VIDEO_SD = "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1"
MOUNTS = {
    "/h264aac": (
        f"( {VIDEO_SD} ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
        "! rtph264pay name=pay0 pt=96 config-interval=1 "
        "audiotestsrc is-live=true ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 "
        "! avenc_aac ! rtpmp4gpay name=pay1 pt=97 )"
    ),
    "/h265pcmu": (
        f"( {VIDEO_SD} ! x265enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
        "! rtph265pay name=pay0 pt=96 config-interval=1 "
        "audiotestsrc is-live=true ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 "
        "! mulawenc ! rtppcmupay name=pay1 )"
    ),
    "/h264hd": (
        "( videotestsrc is-live=true ! video/x-raw,width=1920,height=1080,framerate=25/1 "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bitrate=6000 "
        "! rtph264pay name=pay0 pt=96 config-interval=1 )"
    ),
}


def make_server(method):
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    permissions = None
    if method is not None:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        if method == "basic":
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(USER, PASSWORD), token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
        else:
            auth.add_digest(USER, PASSWORD, token)
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("user", "media.factory.access", True)
        permissions.add_permission_for_role("user", "media.factory.construct", True)
    mounts = server.get_mount_points()
    for path, launch in MOUNTS.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        # One pipeline per client: a shared one being torn down answers the next DESCRIBE 503.
        factory.set_shared(False)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
        if permissions is not None:
            factory.set_permissions(permissions)
        mounts.add_factory(path, factory)
    server.attach(None)
    return server


def main():
    Gst.init(None)
    loop = GLib.MainLoop()
    servers = {name: make_server(None if name == "open" else name) for name in ("open", "basic", "digest")}
    ports = {name: server.get_bound_port() for name, server in servers.items()}

    def end(*_):
        loop.quit()

    signal.signal(signal.SIGTERM, lambda *_: GLib.idle_add(end))

    def watch_stdin():
        sys.stdin.read()
        GLib.idle_add(end)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(json.dumps(ports), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
