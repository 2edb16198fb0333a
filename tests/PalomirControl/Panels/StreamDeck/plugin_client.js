// Plays the Stream Deck plug-in over the loopback link: pairs with the code, sends one "cut",
// then reads the status lines the test publishes. Prints one JSON summary line and exits 0 when
// the whole exchange went as a plug-in expects it.
// Usage: node plugin_client.js <port> <pairing code> <status lines to wait for>
'use strict';
const net = require('net');

const [port, code, statusCount] = process.argv.slice(2);
const wanted = Number(statusCount);
const seen = { pair: null, accepted: null, statuses: [] };
let pending = '';
let finished = false;

const socket = net.createConnection({ host: '127.0.0.1', port: Number(port) });
const send = (request) => socket.write(JSON.stringify(request) + '\n');

function finish(exitCode) {
  if (finished) return;
  finished = true;
  process.stdout.write(JSON.stringify(seen) + '\n', () => process.exit(exitCode));
  socket.destroy();
}

function handle(response) {
  switch (response.type) {
    case 'pair':
      seen.pair = response;
      if (!response.ok) return finish(1);
      return send({ version: 1, type: 'command', token: response.token, action: 'cut' });
    case 'accepted':
      seen.accepted = response;
      return undefined;
    case 'status':
      // Status lines before the command's answer would mean the order on the wire is wrong.
      if (!seen.accepted) return finish(1);
      seen.statuses.push(response.program);
      return seen.statuses.length >= wanted ? finish(0) : undefined;
    default:
      seen.unexpected = response;
      return finish(1);
  }
}

socket.on('connect', () => send({ version: 1, type: 'pair', code }));
socket.on('data', (chunk) => {
  pending += chunk.toString('utf8');
  for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
    const line = pending.slice(0, end);
    pending = pending.slice(end + 1);
    handle(JSON.parse(line));
  }
});
socket.on('error', (error) => {
  seen.error = String(error);
  finish(1);
});
setTimeout(() => {
  seen.error = 'timed out';
  finish(1);
}, 8000).unref();
