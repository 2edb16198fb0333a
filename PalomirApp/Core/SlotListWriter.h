#pragma once

#include "Models/MediaSlot.h"
#include "Support/SerialExecutor.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

class MediaSlotStore;

// Writes the slot list on a thread of its own, so a slot change never waits on the disk (the
// write syncs the file, which can take a tenth of a second while another program fills the disk).
// The latest list asked for is written once the write under way has ended; lists in between are
// skipped. A write that fails is told on the main thread. The destructor waits for the last write.
class SlotListWriter {
public:
    using Failed = std::function<void(const std::string& error)>;

    // `store` must outlive the writer; `failed` runs on the main thread while `context` lives.
    SlotListWriter(MediaSlotStore& store, QObject* context, Failed failed);
    SlotListWriter(const SlotListWriter&) = delete;
    SlotListWriter& operator=(const SlotListWriter&) = delete;

    // Main thread.
    void write(std::vector<MediaSlot> list);

private:
    // On the writer's thread: writes the latest list until none is left.
    void writePending();

    MediaSlotStore& store_;
    QPointer<QObject> context_;
    Failed failed_;
    std::mutex mutex_;
    std::optional<std::vector<MediaSlot>> pending_;
    bool writing_ = false;
    // Last, so it ends (finishing its writes) before what they use.
    SerialExecutor worker_ {"slot-list-writer"};
};

} // namespace palomir
