#include "Panels/StreamDeck/StreamDeckConnectionWriter.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

StreamDeckConnectionWriter::StreamDeckConnectionWriter(Connection connection) : connection_(std::move(connection)) {}

StreamDeckConnectionWriter::~StreamDeckConnectionWriter()
{
    connection_->close();
    if (writer_.joinable()) {
        writer_.request_stop();
        writer_.join();
    }
}

void StreamDeckConnectionWriter::queueReply(std::string line)
{
    enqueue(Kind::reply, std::move(line));
}

void StreamDeckConnectionWriter::queueStatus(std::string line)
{
    enqueue(Kind::status, std::move(line));
}

void StreamDeckConnectionWriter::queueClose()
{
    enqueue(Kind::close, {});
}

void StreamDeckConnectionWriter::enqueue(Kind kind, std::string line)
{
    bool overflow = false;
    {
        std::lock_guard guard(lock_);
        if (kind == Kind::status && queuedStatuses_ >= kMaximumQueuedStatuses)
            dropOldestStatus();
        if (kind != Kind::status && queuedBytes_ + line.size() > kMaximumQueuedBytes) {
            overflow = true;
        } else {
            queuedBytes_ += line.size();
            queuedStatuses_ += kind == Kind::status ? 1 : 0;
            queue_.push_back({kind, std::move(line)});
        }
        if (!writer_.joinable())
            writer_ = std::jthread([this](std::stop_token stop) { write(stop); });
    }
    if (overflow)
        connection_->close();
    else
        queueChanged_.notify_one();
}

void StreamDeckConnectionWriter::dropOldestStatus()
{
    const auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Outgoing& item) {
        return item.kind == Kind::status;
    });
    queuedBytes_ -= oldest->line.size();
    --queuedStatuses_;
    queue_.erase(oldest);
}

void StreamDeckConnectionWriter::write(const std::stop_token& stop)
{
    ThreadName::setCurrent("StreamDeck.send");
    while (true) {
        Outgoing next;
        {
            std::unique_lock guard(lock_);
            if (!queueChanged_.wait(guard, stop, [this] { return !queue_.empty(); }))
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= next.line.size();
            queuedStatuses_ -= next.kind == Kind::status ? 1 : 0;
        }
        if (next.kind == Kind::close)
            connection_->close();
        else
            connection_->send(next.line);
    }
}

} // namespace palomir
