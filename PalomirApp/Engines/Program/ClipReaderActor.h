#pragma once

#include "Engines/Program/ClipReading.h"
#include "Support/SerialExecutor.h"

#include <QObject>

#include <memory>

namespace palomir {

// The clip reader as an actor: one worker thread runs its operations in order, and each answer is
// posted back to the main thread. Destroying it waits for the operation under way; answers not yet
// delivered are dropped.
class ClipReaderActor final : public ClipReading {
public:
    explicit ClipReaderActor(ClipReader::Options options = ClipReader::Options());
    ~ClipReaderActor() override;

    void open(std::string path, std::function<void(ClipReader::Opened)> done) override;
    void seek(double seconds, std::function<void(std::optional<std::string>)> done) override;
    void nextFrame(std::function<void(std::optional<Frame>)> done) override;
    void nextAudio(std::function<void(PCMBufferRef)> done) override;

private:
    // Runs `work` on the worker, then `done` with its result on the main thread.
    template <typename Result>
    void run(std::function<Result(ClipReader&)> work, std::function<void(Result)> done);

    QObject answers_; // main-thread context of the posted answers; declared first, gone last
    std::unique_ptr<ClipReader> reader_;
    SerialExecutor executor_; // declared last: joined before the reader and the context go
};

} // namespace palomir
