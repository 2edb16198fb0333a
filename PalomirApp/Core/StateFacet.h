#pragma once

#include <QObject>

#include <cstdint>

namespace palomir {

// One facet of the application state (cameras, capture and recording, switcher, ...): a QObject
// that pages observe for the fields they show. Every change of one of its fields moves
// changeGeneration() at once, and changed() follows once for all the changes made in one
// event-loop iteration, so a burst of sets redraws a page once. Main thread only.
class StateFacet : public QObject {
    Q_OBJECT

public:
    explicit StateFacet(QObject* parent = nullptr) : QObject(parent) {}

    // Counts the changes so far, without an event loop: for tests and for cheap "did anything
    // change" checks.
    std::uint64_t changeGeneration() const { return changeGeneration_; }

    // A field of this facet changed (or a service it repeats changed): moves the generation and
    // queues one changed() unless one is queued already.
    void noteChange();

signals:
    void changed();

private:
    std::uint64_t changeGeneration_ = 0;
    bool noticeQueued_ = false;
};

} // namespace palomir
