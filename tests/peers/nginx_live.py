#!/usr/bin/python3
"""nginx as the live-streaming destinations on 127.0.0.1, for the live kit's end-to-end tests;
run by a CTest fixture.

  nginx_live.py start DIR   makes a throwaway CA and a certificate for 127.0.0.1 and localhost with
                            the openssl CLI, starts nginx (one process, no workers) with everything
                            under DIR and, once every port answers, writes DIR/peer.json:
                              {"rtmp": port, "rtmps": port, "http": port, "record": path, "ca": path}
  nginx_live.py stop DIR    ends the nginx that `start DIR` began (only that one).
  nginx_live.py restart DIR starts that nginx again on the same ports, with the same certificates,
                            keeping what it recorded, once every port answers (after `stop DIR`).

"rtmp" is an RTMP server whose application "live" records every stream to DIR/record/<key>.flv
and whose application "deny" asks the HTTP port's /deny before a publish, which answers 403.
"rtmps" is a TLS front (the stream module) passing to "rtmp", with the certificate the CA in
DIR/ca.pem signed. A second, independent RTMP server is node-media-server, which a test starts.
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nginx_rtmp  # noqa: E402  (its port, process and stop helpers)

STREAM_MODULE = "/usr/lib/nginx/modules/ngx_stream_module.so"

CONFIG = """\
load_module {rtmp_module};
load_module {stream_module};
daemon on;
master_process off;
pid {dir}/nginx.pid;
error_log {dir}/logs/error.log warn;
events {{ worker_connections 256; }}
rtmp {{
    access_log {dir}/logs/rtmp-access.log;
    server {{
        listen 127.0.0.1:{rtmp};
        application live {{
            live on;
            record all;
            record_path {dir}/record;
            record_unique off;
        }}
        application deny {{
            live on;
            on_publish http://127.0.0.1:{http}/deny;
        }}
    }}
}}
stream {{
    server {{
        listen 127.0.0.1:{rtmps} ssl;
        ssl_certificate {dir}/server.pem;
        ssl_certificate_key {dir}/server.key;
        proxy_pass 127.0.0.1:{rtmp};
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


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(directory):
    path = lambda name: os.path.join(directory, name)  # noqa: E731
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Palomir test CA",
            "-keyout", path("ca.key"), "-out", path("ca.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
            "-keyout", path("server.key"), "-out", path("server.csr"))
    with open(path("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"), "-out", path("server.pem"))


def start(directory):
    directory = os.path.abspath(directory)
    nginx_rtmp.stop(directory)
    shutil.rmtree(os.path.join(directory, "record"), ignore_errors=True)  # no recording of an earlier run
    for sub in ("logs", "record", "temp"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    peer_file = os.path.join(directory, "peer.json")
    if os.path.exists(peer_file):
        os.remove(peer_file)
    make_certificates(directory)
    for _ in range(nginx_rtmp.PORT_ATTEMPTS):
        ports = dict(zip(("rtmp", "rtmps", "http"), nginx_rtmp.free_ports(3)))
        config = os.path.join(directory, "nginx.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(rtmp_module=nginx_rtmp.MODULE, stream_module=STREAM_MODULE, dir=directory,
                                  **ports))
        started = subprocess.run([nginx_rtmp.nginx_binary(), "-p", directory, "-c", config, "-e",
                                  os.path.join(directory, "logs", "error.log")])
        if started.returncode != 0:
            continue  # a port was taken between choosing and binding: choose again
        deadline = time.monotonic() + nginx_rtmp.READY_LIMIT_S
        while time.monotonic() < deadline and not all(nginx_rtmp.answers(p) for p in ports.values()):
            time.sleep(0.05)
        if all(nginx_rtmp.answers(p) for p in ports.values()):
            with open(peer_file + ".part", "w") as f:
                json.dump({**ports, "record": os.path.join(directory, "record"),
                           "ca": os.path.join(directory, "ca.pem")}, f)
            os.rename(peer_file + ".part", peer_file)
            return 0
        nginx_rtmp.stop(directory)
    print("nginx for the live tests did not start; see", os.path.join(directory, "logs"), file=sys.stderr)
    return 1


def restart(directory):
    directory = os.path.abspath(directory)
    with open(os.path.join(directory, "peer.json")) as f:
        ports = [port for name, port in json.load(f).items() if name in ("rtmp", "rtmps", "http")]
    config = os.path.join(directory, "nginx.conf")
    started = subprocess.run([nginx_rtmp.nginx_binary(), "-p", directory, "-c", config, "-e",
                              os.path.join(directory, "logs", "error.log")])
    deadline = time.monotonic() + nginx_rtmp.READY_LIMIT_S
    while started.returncode == 0 and time.monotonic() < deadline and not all(nginx_rtmp.answers(p) for p in ports):
        time.sleep(0.05)
    if started.returncode == 0 and all(nginx_rtmp.answers(p) for p in ports):
        return 0
    print("nginx for the live tests did not start again; see", os.path.join(directory, "logs"), file=sys.stderr)
    return 1


def main():
    verbs = {"start": start, "stop": lambda directory: nginx_rtmp.stop(os.path.abspath(directory)), "restart": restart}
    if len(sys.argv) != 3 or sys.argv[1] not in verbs:
        print(__doc__, file=sys.stderr)
        return 2
    return verbs[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
