/*
 * Builds the ordered list of messages that brings a new panel from nothing to a usable state. dump
 * starts from the resting state that messages lays out, then appends the given program and
 * preview, the tally and the closing message. No state is kept, so two calls share nothing.
 */
#include "Panels/ATEM/InitialState.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr int keyerCount = 4;

// A name that is present but empty is returned as it is; the fallback stands in only for an id the
// map lacks.
std::string nameOf(const std::map<int, std::string>& sourceNames, int id, std::string fallback)
{
    auto found = sourceNames.find(id);
    return found != sourceNames.end() ? found->second : fallback;
}

} // namespace

std::vector<ATEMMessage> InitialState::messages(int sourceCount, const std::map<int, std::string>& sourceNames)
{
    std::vector<ATEMMessage> result{
        ATEMMessage::protocolVersion(2, 30),
        ATEMMessage::productIdentifier("ATEM 1 M/E Production Studio 4K"),
        ATEMMessage::topology(sourceCount),
        ATEMMessage::mixEffectConfig(),
        ATEMMessage::mediaPoolConfig(),
        ATEMMessage::multiviewConfig(),
        ATEMMessage::powerStatus(),
        ATEMMessage::videoMode(),
        ATEMMessage::inputProperties(0, nameOf(sourceNames, 0, "Black"), "BLK"),
    };
    // Source 0 was added above as black, so inputs count from 1. The clamp keeps at least one: a
    // sourceCount of 0 still yields "Input 1", and 20 yields ids 1 to 20.
    for (int id = 1; id <= std::clamp(sourceCount, 1, 0xFFFF); ++id) {
        auto name = nameOf(sourceNames, id, "Input " + std::to_string(id));
        result.push_back(ATEMMessage::inputProperties(id, name, ATEMMessage::shortName(id, name)));
    }
    result.push_back(ATEMMessage::transitionSettings());
    result.push_back(ATEMMessage::transitionPosition(0, false));
    for (int keyer = 1; keyer <= keyerCount; ++keyer) {
        result.push_back(ATEMMessage::downstreamKeyProperties(keyer));
        result.push_back(ATEMMessage::downstreamKeyState(keyer, false));
    }
    result.push_back(ATEMMessage::fadeToBlackProperties());
    result.push_back(ATEMMessage::fadeToBlackState(false));
    for (int keyer = 1; keyer <= keyerCount; ++keyer)
        result.push_back(ATEMMessage::keyerOnAir(keyer, false));
    return result;
}

std::vector<ATEMMessage> InitialState::dump(int program, int preview, const std::map<int, std::string>& sourceNames)
{
    auto result = messages(switcherSources, sourceNames);
    result.push_back(ATEMMessage::programInput(program));
    result.push_back(ATEMMessage::previewInput(preview));
    result.push_back(ATEMMessage::tallyChannelConfig(switcherSources));
    for (auto& message : ATEMMessage::tally(program, preview, switcherSources))
        result.push_back(std::move(message));
    // Kept last, after the whole state, since this message closes the dump.
    result.push_back(ATEMMessage::initiationComplete());
    return result;
}

} // namespace palomir
