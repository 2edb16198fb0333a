/*
 * Applies a JSON command's values to a device's settings, all or nothing. Each known key
 * overwrites its field in a working copy, which replaces the settings only after every value has
 * converted and the mode name has been found.
 */
#include "sim/SimDeviceSettings.h"

#include "sim/SimModes.h"

namespace palomir::sim {

namespace {

// An absent key keeps the field's present value; a value that doesn't convert throws, which apply
// turns into false.
template <typename T>
void take(const nlohmann::json& json, const char* key, T& field)
{
    if (json.contains(key))
        field = json.at(key).get<T>();
}

} // namespace

bool SimDeviceSettings::apply(const nlohmann::json& json)
{
    try {
        // Working on a copy means that {"signal": false} together with an unknown mode changes
        // nothing, not even the signal.
        SimDeviceSettings next = *this;
        take(json, "displayName", next.displayName);
        take(json, "modelName", next.modelName);
        take(json, "hasInput", next.hasInput);
        take(json, "attributes", next.attributes);
        take(json, "captureGroup", next.captureGroup);
        take(json, "topologicalID", next.topologicalID);
        take(json, "subDeviceIndex", next.subDeviceIndex);
        take(json, "signal", next.signal);
        take(json, "busy", next.busy);
        take(json, "startFailure", next.startFailure);
        take(json, "dropEvery", next.dropEvery);
        take(json, "audio", next.audio);
        take(json, "tallerBy", next.tallerBy);
        take(json, "timecode", next.timecode);
        take(json, "referenceLocked", next.referenceLocked);
        take(json, "rateKnown", next.rateKnown);
        take(json, "signalEndsAt", next.signalEndsAt);
        take(json, "framesEndAt", next.framesEndAt);
        take(json, "stalledUntil", next.stalledUntil);
        take(json, "clockOffsetMicroseconds", next.clockOffsetMicroseconds);
        take(json, "driftPpm", next.driftPpm);
        take(json, "numberOffset", next.numberOffset);
        // Handled apart from the other keys because JSON gives the mode by name while the field
        // holds its code.
        if (json.contains("mode")) {
            auto mode = findMode(json.at("mode").get<std::string>());
            if (!mode)
                return false;
            next.mode = mode->code;
        }
        *this = next;
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace palomir::sim
