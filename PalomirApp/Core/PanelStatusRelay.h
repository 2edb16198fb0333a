#pragma once

#include "Core/Published.h"
#include "Scheduling/BackgroundWork.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace palomir {

// The one road a control-surface service's status takes to the pages: the service reports on its
// own thread, the relay copies the status there and stores it unchanged in its published field on
// the main thread, where the facet's coalesced notice follows. Every panel service (the AW, VISCA
// and Pelco listeners, the network-setup responder, the ATEM emulation, the Stream Deck bridge)
// reports through one.
class PanelStatusRelay {
public:
    // The status callback to hand the service. Reports that reach the main thread after `context`
    // is gone are dropped; `field` must live as long as `context`.
    template <class Status>
    static std::function<void(const Status&)> into(Published<Status>& field, QObject* context)
    {
        return into<Status>(field, context, {});
    }

    // The same, then `then(previous)` on the main thread with the status the field held before,
    // for a service whose status the state reacts to.
    template <class Status>
    static std::function<void(const Status&)> into(Published<Status>& field, QObject* context,
                                                   std::function<void(const Status& previous)> then)
    {
        return [field = &field, guard = QPointer<QObject>(context), then = std::move(then)](const Status& status) {
            BackgroundWork::postToMainThread(guard, [field, status, then] {
                const Status previous = field->get();
                field->set(status);
                if (then)
                    then(previous);
            });
        };
    }
};

} // namespace palomir
