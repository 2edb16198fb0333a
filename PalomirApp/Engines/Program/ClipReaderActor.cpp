/*
 * Runs a clip reader's operations one at a time on a worker and hands each answer back through the
 * main thread. The public calls differ only in the operation they wrap; run() does the posting
 * both ways. Only worker tasks call into the reader, so no lock is needed around it.
 */
#include "Engines/Program/ClipReaderActor.h"

#include "Scheduling/BackgroundWork.h"

#include <utility>

namespace palomir {

ClipReaderActor::ClipReaderActor(ClipReader::Options options)
    : reader_(std::make_unique<ClipReader>(options)), executor_("Palomir clip reader")
{
}

ClipReaderActor::~ClipReaderActor()
{
    executor_.stop();
}

template <typename Result>
void ClipReaderActor::run(std::function<Result(ClipReader&)> work, std::function<void(Result)> done)
{
    // Raw pointers suffice in the task, as the destructor stops the executor before either object
    // goes.
    ClipReader* reader = reader_.get();
    QObject* answers = &answers_;
    executor_.post([reader, answers, work = std::move(work), done = std::move(done)]() mutable {
        // Held by shared pointer so the posted lambda stays copyable even when Result can only be
        // moved.
        auto result = std::make_shared<Result>(work(*reader));
        BackgroundWork::postToMainThread(answers, [done = std::move(done), result] { done(std::move(*result)); });
    });
}

void ClipReaderActor::open(std::string path, std::function<void(ClipReader::Opened)> done)
{
    run<ClipReader::Opened>([path = std::move(path)](ClipReader& reader) { return reader.open(path); },
                            std::move(done));
}

void ClipReaderActor::seek(double seconds, std::function<void(std::optional<std::string>)> done)
{
    run<std::optional<std::string>>([seconds](ClipReader& reader) { return reader.seek(seconds); },
                                    std::move(done));
}

void ClipReaderActor::nextFrame(std::function<void(std::optional<Frame>)> done)
{
    run<std::optional<Frame>>([](ClipReader& reader) { return reader.nextFrame(); }, std::move(done));
}

void ClipReaderActor::nextAudio(std::function<void(PCMBufferRef)> done)
{
    run<PCMBufferRef>([](ClipReader& reader) { return reader.nextAudio(); }, std::move(done));
}

} // namespace palomir
