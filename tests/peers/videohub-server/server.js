// The npm video router server on 127.0.0.1, for the router client tests.
// Usage: node server.js <port, 0 for any> [JSON list of labels for the first outputs]
// Output lines: {"listening": port}  {"press": [output, input]}  {"error": text}
// Serves until its standard input ends or it is killed.
'use strict'
const net = require('net')

const wantedPort = Number(process.argv[2] || 0)
const outputLabels = JSON.parse(process.argv[3] || '[]')

function say(object) {
    process.stdout.write(JSON.stringify(object) + '\n')
}

// The library sends a fixed status (41 inputs and 10 outputs, all labelled "no label"); the test's
// output labels take the place of the first ones so the recorder-feed rule has something to pick.
const prelude = require('videohub-server/lib/prelude')
const fixedPrelude = prelude.generatePrelude
prelude.generatePrelude = () =>
    fixedPrelude().replace(/OUTPUT LABELS:\n[^]*?\n\n/, (block) =>
        block.replace(/^(\d+) no label$/gm, (line, index) =>
            Number(index) < outputLabels.length ? `${index} ${outputLabels[Number(index)]}` : line))

// The library reads port 0 as its default 9990, so its listening socket is caught as it is made
// and bound where the test asks.
const createServer = net.createServer
let server
net.createServer = (...args) => (server = createServer(...args))
const VideohubServer = require('videohub-server')
const hub = new VideohubServer()
net.createServer = createServer
const listen = server.listen.bind(server)
server.listen = (_port, host) => listen(wantedPort, host)

server.on('listening', () => say({ listening: server.address().port }))
hub.on('error', (error) => say({ error: String(error) }))
hub.on('press', (_client, output, input) => say({ press: [output, input] }))
hub.start('127.0.0.1', wantedPort)

process.stdin.on('end', () => {
    hub.destroy()
    process.exit(0)
})
process.stdin.resume()
