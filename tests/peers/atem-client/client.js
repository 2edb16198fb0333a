// A hardware panel played by the ATEM client library, driven over standard input and output.
// Input lines:  {"connect": port}  {"state": true}  {"call": "cut", "args": [...]}  {"quit": true}
// Output lines: {"event": "ready" | "connected" | "disconnected" | "error" | "stateChanged", ...}
//               {"state": {...}}  {"done": name} or {"failed": name, "error": text}
'use strict'
const readline = require('readline')
const { Atem } = require('atem-connection')

// The library's worker thread is not needed on loopback and keeps the process simpler.
const atem = new Atem({ disableMultithreaded: true, debugBuffers: Boolean(process.env.PALOMIR_TRACE) })

function say(object) {
    process.stdout.write(JSON.stringify(object) + '\n')
}

function view() {
    const state = atem.state
    if (!state) return null
    const names = {}
    for (const [id, input] of Object.entries(state.inputs || {})) {
        if (input) names[id] = input.longName
    }
    const me = state.video && state.video.mixEffects[0]
    // Keyers by their 1-based number, as panels label them.
    const keyersOnAir = []
    for (const [index, keyer] of ((state.video && state.video.downstreamKeyers) || []).entries()) {
        if (keyer && keyer.onAir) keyersOnAir.push(index + 1)
    }
    return {
        product: state.info.productIdentifier,
        apiVersion: state.info.apiVersion,
        names,
        program: me ? me.programInput : null,
        preview: me ? me.previewInput : null,
        keyersOnAir,
        fadeToBlack: me && me.fadeToBlack ? me.fadeToBlack.isFullyBlack : null,
    }
}

atem.on('connected', () => say({ event: 'connected', state: view() }))
atem.on('disconnected', () => say({ event: 'disconnected' }))
atem.on('error', (error) => say({ event: 'error', error: String(error) }))
atem.on('info', (text) => say({ event: 'info', text: String(text) }))
atem.on('debug', (text) => say({ event: 'debug', text: String(text) }))
atem.on('stateChanged', (state, paths) => say({ event: 'stateChanged', paths, state: view() }))

readline.createInterface({ input: process.stdin }).on('line', async (line) => {
    let request
    try {
        request = JSON.parse(line)
    } catch (error) {
        say({ failed: 'parse', error: String(error) })
        return
    }
    if (request.connect) {
        atem.connect('127.0.0.1', request.connect).catch((error) => say({ failed: 'connect', error: String(error) }))
    } else if (request.state) {
        say({ state: view() })
    } else if (request.call) {
        try {
            await atem[request.call](...(request.args || []))
            say({ done: request.call })
        } catch (error) {
            say({ failed: request.call, error: String(error) })
        }
    } else if (request.quit) {
        await atem.disconnect().catch(() => {})
        process.exit(0)
    }
}).on('close', () => process.exit(0))

// The library is loaded and the requests are read from here on.
say({ event: 'ready' })
