#!/usr/bin/python3
"""A GStreamer RTSP server on 127.0.0.1 playing test cameras, for the RTSP client tests.

Three servers on ephemeral ports: one open, one asking for Basic and one for Digest log-in
(user "operator", password "secret"). Each serves
  /h264aac   H.264 320x240 at 25 fps with AAC 48 kHz stereo
  /h265pcmu  H.265 320x240 at 25 fps with G.711 mu-law 8 kHz mono
  /h264hd    H.264 1920x1080 at 25 fps, no sound (for the throughput benchmark; only with --hd)
  /h264hd8   the same at 8 Mbit/s, offered over UDP as well as TCP (for the client benchmark; only
             with --hd)
  /h264shared  /h264aac on one pipeline shared by its clients, as cameras serve: right after a
             client leaves, the next DESCRIBE is answered 503 while the pipeline is torn down
  /video1 and /MediaInput/h264/stream_1  /h264aac at the usual addresses of Sony CGI and
             Panasonic AW cameras, for the picture-source probe
The streams are files encoded once into the media folder (--media; --prepare only encodes them).
Prints one JSON line {"open": port, "basic": port, "digest": port} when ready, then serves until
its standard input ends or it is signalled. --ports takes such a line back, to serve again on the
ports of an earlier run (a camera that comes back).
"""

import argparse
import fcntl
import json
import os
import signal
import subprocess
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

SHARED_MOUNT = "/h264shared"
CAMERA_MOUNTS = ("/video1", "/MediaInput/h264/stream_1")
USER = "operator"
PASSWORD = "secret"

# Each stream is encoded once by the ffmpeg CLI into the media folder (reused by later runs) and
# served from there, paced by the server's clock: the pictures a client receives then depend on
# the server's timing, not on how fast this machine encodes.
MEDIA_SECONDS = 60
HD_SECONDS = 80  # a minute of steady state after the hand-shake, for the ingest benchmark
HD_FILE = "h264hd-80s.mkv"
HD8_FILE = "h264hd8-80s.mkv"
HD_FILES = (HD_FILE, HD8_FILE)
UDP_MOUNTS = ("/h264hd8",)
TEST_PICTURE = "testsrc2=size={size}:rate=25"
ENCODINGS = {
    "h264aac.mkv": [
        "-f", "lavfi", "-i", TEST_PICTURE.format(size="320x240"),
        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
        "-t", str(MEDIA_SECONDS), "-ac", "2",
        "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-pix_fmt", "yuv420p",
        "-c:a", "aac",
    ],
    "h265pcm.mkv": [
        "-f", "lavfi", "-i", TEST_PICTURE.format(size="320x240"),
        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=8000",
        "-t", str(MEDIA_SECONDS), "-ac", "1",
        "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=25:bframes=0:log-level=error", "-pix_fmt", "yuv420p",
        "-c:a", "pcm_s16le",
    ],
    HD_FILE: [
        "-f", "lavfi", "-i", TEST_PICTURE.format(size="1920x1080"),
        "-t", str(HD_SECONDS),
        "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-b:v", "6000k",
        "-pix_fmt", "yuv420p",
    ],
    HD8_FILE: [
        "-f", "lavfi", "-i", TEST_PICTURE.format(size="1920x1080"),
        "-t", str(HD_SECONDS),
        "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-b:v", "8000k",
        "-pix_fmt", "yuv420p",
    ],
}


def launches(media):
    def path(name):
        return os.path.join(media, name)

    return {
        "/h264aac": (
            f"( filesrc location={path('h264aac.mkv')} ! matroskademux name=demux "
            "demux.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 "
            "demux.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97 )"
        ),
        "/h265pcmu": (
            f"( filesrc location={path('h265pcm.mkv')} ! matroskademux name=demux "
            "demux.video_0 ! queue ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=1 "
            "demux.audio_0 ! queue ! audioconvert ! mulawenc ! rtppcmupay name=pay1 )"
        ),
        "/h264hd": (
            f"( filesrc location={path(HD_FILE)} ! matroskademux name=demux "
            "demux.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )"
        ),
        "/h264hd8": (
            f"( filesrc location={path(HD8_FILE)} ! matroskademux name=demux "
            "demux.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )"
        ),
    }


def prepare(media, hd):
    """Encodes every stream missing from the media folder; concurrent callers wait for one encoder."""
    os.makedirs(media, exist_ok=True)
    with open(os.path.join(media, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name, arguments in ENCODINGS.items():
            if name in HD_FILES and not hd:
                continue
            target = os.path.join(media, name)
            if os.path.exists(target):
                continue
            partial = target + ".partial.mkv"
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *arguments, partial], check=True)
            os.replace(partial, target)


def make_server(method, media, port):
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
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
    mount_launches = launches(media)
    mount_launches[SHARED_MOUNT] = mount_launches["/h264aac"]
    for path in CAMERA_MOUNTS:
        mount_launches[path] = mount_launches["/h264aac"]
    for path, launch in mount_launches.items():
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        # One pipeline per client elsewhere: a shared one being torn down answers the next
        # DESCRIBE 503.
        factory.set_shared(path == SHARED_MOUNT)
        transports = GstRtsp.RTSPLowerTrans.TCP
        if path in UDP_MOUNTS:
            transports |= GstRtsp.RTSPLowerTrans.UDP
        factory.set_protocols(transports)
        if permissions is not None:
            factory.set_permissions(permissions)
        mounts.add_factory(path, factory)
    if server.attach(None) == 0:
        sys.exit(f"could not serve on port {port}")
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--media", default=os.path.expanduser("~/.cache/palomir-rtsp-camera"),
                        help="folder of the encoded streams, made when missing")
    parser.add_argument("--prepare", action="store_true", help="encode the streams, then end")
    parser.add_argument("--hd", action="store_true", help="also encode and serve the 1080p stream")
    parser.add_argument("--ports", default="{}", help="the JSON line of an earlier run: serve on its ports")
    options = parser.parse_args()
    prepare(options.media, options.hd)
    if options.prepare:
        return
    Gst.init(None)
    loop = GLib.MainLoop()
    wanted = json.loads(options.ports)
    servers = {name: make_server(None if name == "open" else name, options.media, wanted.get(name, 0))
               for name in ("open", "basic", "digest")}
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
