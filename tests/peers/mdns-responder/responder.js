// Announces an ONVIF camera and an NDI source over mDNS, answering every PTR query for their types
// with the PTR, SRV, TXT and A records a camera sends. Runs inside a test's own network namespace.
// Usage: node responder.js <IPv4 address of this side>
// Output lines: "ready" once listening, then "answered <type>" for each answer sent.
'use strict'
const multicastDNS = require('multicast-dns')

const address = process.argv[2]
const services = [
    { type: '_onvif._tcp.local', instance: 'Studio PTZ', host: 'studio-ptz.local', port: 80,
      txt: ['txtvers=1', 'hardware=PTZ'] },
    { type: '_ndi._tcp.local', instance: 'STUDIO-PC (Camera 2)', host: 'studio-pc.local', port: 5961,
      txt: [] },
]

const mdns = multicastDNS()

mdns.on('ready', () => process.stdout.write('ready\n'))
mdns.on('error', (error) => process.stdout.write('error ' + String(error) + '\n'))
mdns.on('query', (query) => {
    for (const question of query.questions) {
        const service = services.find((s) => question.type === 'PTR' && question.name === s.type)
        if (!service) continue
        const full = service.instance + '.' + service.type
        mdns.respond({
            answers: [{ name: service.type, type: 'PTR', ttl: 4500, data: full }],
            additionals: [
                { name: full, type: 'SRV', ttl: 120, flush: true, data: { port: service.port, target: service.host } },
                { name: full, type: 'TXT', ttl: 4500, flush: true, data: service.txt },
                { name: service.host, type: 'A', ttl: 120, flush: true, data: address },
            ],
        })
        process.stdout.write('answered ' + service.type + '\n')
    }
})
