/*
 * Looks after the list of stream destinations, their stream keys, and going live and stopping. The
 * list lives in the streaming facet, and a copy of it goes to listSave_ for each write. Keys go
 * through the streamKeyCalls() executor, and the results come back to update destinationsWithKeys,
 * which holds ids and not the keys. A new destination is listed only after its key has been
 * written, so a refused key leaves the list unchanged.
 */
#include "Core/StreamingControl.h"

#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Program/StreamEngine.h"
#include "Media/RTSPAddress.h"
#include "Models/StreamDestinationStore.h"
#include "Scheduling/BackgroundWork.h"
#include "System/PalomirSecretStoreError.h"
#include "System/StreamKeys.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <set>

namespace palomir {

StreamingControl::StreamingControl(AppState& state)
    : state_(state), listSave_("destination-list-writer", &state,
                               [this](const std::string& error) { state_.settings().raiseErrorAlert(error); })
{
    // Pages that observe the streaming facet learn of engine changes this way. The facet is also
    // the connection's context object, so Qt ends the connection when the facet goes.
    QObject::connect(&state.streamEngine(), &StreamEngine::changed, &state.streaming(),
                     [&streaming = state.streaming()] { streaming.noteChange(); });
}

// An address an earlier version kept with a user name and password: a destination signs in with
// its stream key alone, so the user part is dropped before the list is shown or rewritten.
void StreamingControl::loadDestinations()
{
    auto destinations = state_.destinationStore().load();
    for (auto& destination : destinations)
        destination.url = RTSPAddress::withoutUserInfo(destination.url);
    state_.streaming().destinations.set(std::move(destinations));
    // Saving straight after loading takes the dropped user part out of the file too, not just out
    // of the list shown. The write is made on every load, whether or not an address changed.
    listSave_.save([store = state_.destinationStore(), list = state_.streaming().destinations.get()] {
        try {
            store.save(list);
        } catch (const std::exception&) {
            // The list was only just read from the file: nothing of the operator's is lost yet.
        }
    });
}

void StreamingControl::setDestinations(std::vector<StreamDestination> destinations)
{
    // The facet is set first because saveDestinations() reads the list back from it.
    state_.streaming().destinations.set(std::move(destinations));
    saveDestinations();
}

// A destination that is not saved is gone at the next launch: the operator is told as soon as the
// write fails.
void StreamingControl::saveDestinations()
{
    // The store and the list are captured as copies, so the write works on the list as it is now,
    // whatever the main thread changes afterwards.
    listSave_.save([store = state_.destinationStore(), list = state_.streaming().destinations.get()] { store.save(list); });
}

void StreamingControl::refreshDestinationKeys()
{
    // The ids are copied out first, so the background work does not read the facet.
    std::vector<UUID> ids;
    for (const auto& destination : state_.streaming().destinations.get())
        ids.push_back(destination.id);
    BackgroundWork::run(
        state_.streamKeyCalls(), &state_,
        [ids = std::move(ids)] {
            std::set<UUID> withKeys;
            // An empty stored key counts as no key, the same rule that addDestination() and
            // replaceKey() apply.
            for (const UUID& id : ids)
                if (const auto key = StreamKeys::key(id); key && !key->empty())
                    withKeys.insert(id);
            return withKeys;
        },
        // Runs only while the state (and so this control) exists.
        [this](std::set<UUID> withKeys) { state_.streaming().destinationsWithKeys.set(std::move(withKeys)); });
}

void StreamingControl::addDestination(const std::string& name, const std::string& url, const std::string& key,
                                      KeyAnswer answered)
{
    // The id is made before anything is stored, because the key is written under it while the
    // destination is not yet listed.
    StreamDestination destination(UUID::random(), name, url, true);
    writeKey(destination.id, key,
             [this, destination, keyed = !key.empty(), answered = std::move(answered)](
                 const std::optional<std::string>& refusal) {
                 if (!refusal) {
                     // The list is read again at this point, not when the call was made, so
                     // changes made while the key was being written are kept.
                     auto destinations = state_.streaming().destinations.get();
                     destinations.push_back(destination);
                     setDestinations(std::move(destinations));
                     // An empty key stores nothing: the destination has no key to go live with.
                     if (keyed)
                         state_.streaming().destinationsWithKeys.modify(
                             [&](std::set<UUID>& ids) { ids.insert(destination.id); });
                 }
                 // The caller is told last, when the list and the key set are already up to date.
                 // An empty function is allowed and skipped.
                 if (answered)
                     answered(refusal);
             });
}

void StreamingControl::replaceKey(const UUID& id, const std::string& key, KeyAnswer answered)
{
    // The answer needs to know only whether the key was empty, so that is captured and not the
    // key.
    writeKey(id, key, [this, id, keyed = !key.empty(), answered = std::move(answered)](
                          const std::optional<std::string>& refusal) {
        // A destination removed meanwhile had its key removed after this write.
        if (!refusal)
            state_.streaming().destinationsWithKeys.modify([&](std::set<UUID>& ids) {
                // An empty key and an id no longer listed both end in the erase, which does
                // nothing for an id that is not in the set.
                if (keyed && isListed(id))
                    ids.insert(id);
                else
                    ids.erase(id);
            });
        if (answered)
            answered(refusal);
    });
}

bool StreamingControl::isListed(const UUID& id) const
{
    const auto& destinations = state_.streaming().destinations.get();
    return std::any_of(destinations.begin(), destinations.end(),
                       [&id](const StreamDestination& listed) { return listed.id == id; });
}

void StreamingControl::writeKey(const UUID& id, const std::string& key, KeyAnswer then)
{
    BackgroundWork::run(
        state_.streamKeyCalls(), &state_,
        [key, id]() -> std::optional<std::string> {
            // None means the key was stored. A store error becomes the refusal's text, which the
            // callers pass on unchanged.
            try {
                StreamKeys::store(key, id);
                return std::nullopt;
            } catch (const PalomirSecretStoreError& refused) {
                return std::string(refused.what());
            }
        },
        std::move(then));
}

void StreamingControl::removeDestination(const StreamDestination& destination)
{
    const UUID id = destination.id;
    // Posted to the executor that also writes the keys, so a write asked for earlier runs first
    // and cannot bring the key back after its removal. This relies on the executor keeping its
    // tasks in order.
    state_.streamKeyCalls().post([id] { StreamKeys::remove(id); });
    state_.streaming().destinationsWithKeys.modify([&](std::set<UUID>& ids) { ids.erase(id); });
    auto destinations = state_.streaming().destinations.get();
    // Matched by id alone, so a caller's copy with an outdated name or address still removes the
    // right entry.
    std::erase_if(destinations, [&](const StreamDestination& listed) { return listed.id == id; });
    setDestinations(std::move(destinations));
}

void StreamingControl::goLive()
{
    ProgrammeOutputs& outputs = state_.programmeOutputs();
    // The engine starts last, so the frame rate, canvas and audio routing are settled before it
    // asks for a frame.
    outputs.followProgrammeFrameRate();
    outputs.fitCanvasToStream();
    state_.environment().ndiSources.pauseForLive();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
    // The callback holds a QPointer to the state and not `this`, so a tick that arrives after the
    // state has gone does nothing.
    state_.streamEngine().start(state_.streaming().destinations.get(),
                                [state = QPointer<AppState>(&state_)](std::int64_t periods, StreamEngine::FrameMade made) {
                                    if (state)
                                        state->programmeFrameLoop().canvasTick(periods, std::move(made));
                                });
}

void StreamingControl::stopLive()
{
    // The engine stops before the NDI sources start again, which ends the pause made by goLive().
    state_.streamEngine().stop();
    state_.environment().ndiSources.start();
}

void StreamingControl::goLiveOrStop()
{
    if (state_.streamEngine().state().kind == StreamEngine::State::Kind::live)
        stopLive();
    else
        goLive();
}

const char* StreamingControl::liveCommandTitle() const
{
    // The same test as in goLiveOrStop(), so the title names what the command will do: any state
    // other than live offers to go live.
    return state_.streamEngine().state().kind == StreamEngine::State::Kind::live ? kStopStreamTitle : kGoLiveTitle;
}

} // namespace palomir
