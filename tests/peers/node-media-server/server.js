// node-media-server on 127.0.0.1 as an RTMP destination independent of nginx, for the live kit's
// tests. Usage: node server.js <folder> [port]: on that port (a server started again where the one
// before it stopped), else a free one. Records every published stream as
// <folder>/record/<app>/<key>/<time>.flv and prints {"rtmp": port} once the port answers. Ends
// when its standard input closes.
"use strict";

const net = require("net");
const path = require("path");
const logger = require("node-media-server/src/core/logger.js");
const NodeMediaServer = require("node-media-server");

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

async function main() {
  const folder = process.argv[2];
  const port = process.argv[3] ? Number(process.argv[3]) : await freePort();
  const server = new NodeMediaServer({
    bind: "127.0.0.1",
    rtmp: { port },
    record: { auto: true, path: path.join(folder, "record") },
    store: { path: path.join(folder, "data") },
  });
  // Its own lines would carry the stream path, which holds the key.
  logger.level = "error";
  await server.run();
  while (!(await answers(port)))
    await new Promise((resolve) => setTimeout(resolve, 20));
  console.log(JSON.stringify({ rtmp: port }));
  process.stdin.on("end", () => process.exit(0));
  process.stdin.resume();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
