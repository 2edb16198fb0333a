#!/usr/bin/python3
"""nginx with its RTMP module on 127.0.0.1, for the RTMP publisher tests; run by a CTest fixture.

  nginx_rtmp.py start DIR   starts nginx (one process, no workers) with everything under DIR,
                            makes DIR/source.mp4 (5 s of H.264 and AAC) and, once every port
                            answers, writes DIR/peer.json:
                              {"rtmp": port, "smallChunks": port, "http": port, "record": path}
  nginx_rtmp.py stop DIR    ends the nginx that `start DIR` began (only that one).

Ports are ephemeral. On "rtmp": application "live" records every stream to DIR/record/<key>.flv;
application "deny" asks the HTTP port's /deny before a publish, which answers 403. "smallChunks"
is the same with the server's chunk size at 128 bytes.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"
READY_LIMIT_S = 10
STOP_LIMIT_S = 5
PORT_ATTEMPTS = 5

CONFIG = """\
load_module {module};
daemon on;
master_process off;
pid {dir}/nginx.pid;
error_log {dir}/logs/error.log warn;
events {{ worker_connections 256; }}
rtmp {{
    access_log {dir}/logs/rtmp-access.log;
    server {{
        listen 127.0.0.1:{rtmp};
{applications}
    }}
    server {{
        listen 127.0.0.1:{small};
        chunk_size 128;
{applications}
    }}
}}
http {{
    access_log off;
    client_body_temp_path {dir}/temp/body;
    proxy_temp_path {dir}/temp/proxy;
    fastcgi_temp_path {dir}/temp/fastcgi;
    uwsgi_temp_path {dir}/temp/uwsgi;
    scgi_temp_path {dir}/temp/scgi;
    server {{
        listen 127.0.0.1:{http};
        location /deny {{ return 403; }}
    }}
}}
"""

APPLICATIONS = """\
        application live {{
            live on;
            record all;
            record_path {dir}/record;
            record_unique off;
        }}
        application deny {{
            live on;
            on_publish http://127.0.0.1:{http}/deny;
        }}"""


def nginx_binary():
    return shutil.which("nginx") or "/usr/sbin/nginx"


def free_ports(count):
    sockets = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            sockets.append(s)
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def our_nginx(directory):
    """The pid of the nginx this script started for DIR, if it still runs."""
    try:
        with open(os.path.join(directory, "nginx.pid")) as f:
            pid = int(f.read().strip())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            command = f.read().decode(errors="replace")
    except (OSError, ValueError):
        return None
    return pid if "nginx" in command and directory in command else None


def stop(directory):
    pid = our_nginx(directory)
    if pid is None:
        return 0
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_LIMIT_S
    while time.monotonic() < deadline:
        if our_nginx(directory) is None:
            return 0
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    return 0


def make_source(directory):
    source = os.path.join(directory, "source.mp4")
    if os.path.exists(source):
        return
    partial = source + ".part.mp4"
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
         "-t", "5", "-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-bf", "0",
         "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-b:a", "96k", partial],
        check=True, timeout=60)
    os.rename(partial, source)


def start(directory):
    directory = os.path.abspath(directory)
    stop(directory)
    for sub in ("logs", "record", "temp"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    peer_file = os.path.join(directory, "peer.json")
    if os.path.exists(peer_file):
        os.remove(peer_file)
    make_source(directory)
    for _ in range(PORT_ATTEMPTS):
        rtmp, small, http = free_ports(3)
        applications = APPLICATIONS.format(dir=directory, http=http)
        config = os.path.join(directory, "nginx.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(module=MODULE, dir=directory, rtmp=rtmp, small=small, http=http,
                                  applications=applications))
        started = subprocess.run([nginx_binary(), "-p", directory, "-c", config, "-e",
                                  os.path.join(directory, "logs", "error.log")])
        if started.returncode != 0:
            continue  # a port was taken between choosing and binding: choose again
        deadline = time.monotonic() + READY_LIMIT_S
        while time.monotonic() < deadline and not all(answers(p) for p in (rtmp, small, http)):
            time.sleep(0.05)
        if all(answers(p) for p in (rtmp, small, http)):
            with open(peer_file + ".part", "w") as f:
                json.dump({"rtmp": rtmp, "smallChunks": small, "http": http,
                           "record": os.path.join(directory, "record")}, f)
            os.rename(peer_file + ".part", peer_file)
            return 0
        stop(directory)
    print("nginx with the RTMP module did not start; see", os.path.join(directory, "logs"), file=sys.stderr)
    return 1


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    return start(sys.argv[2]) if sys.argv[1] == "start" else stop(os.path.abspath(sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
