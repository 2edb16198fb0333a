/*
 * Lines enter one queue under `lock_` and leave from its front, where takeReady() yields nothing
 * while the item there is a reply without its text. Callers change the queue, release the lock and
 * only then wake the delivery or close the connection. Delivery runs outside `lock_`: on the
 * writer thread, or, when an outlet is set, on the thread that called wake(). Byte, status and
 * unanswered-reply counters follow the queue and decide when a status is dropped or a reply
 * refused.
 */
#include "Panels/StreamDeck/StreamDeckConnectionWriter.h"

#include "Support/ThreadName.h"

#include <algorithm>

namespace palomir {

StreamDeckConnectionWriter::StreamDeckConnectionWriter(Connection connection, Outlet outlet)
    : connection_(std::move(connection)), outlet_(std::move(outlet))
{
}

StreamDeckConnectionWriter::~StreamDeckConnectionWriter()
{
    connection_->close();
    // With an outlet, or before the first item, no thread was started and there is nothing to
    // join.
    if (writer_.joinable()) {
        writer_.request_stop();
        writer_.join();
    }
}

StreamDeckConnectionWriter::ReplyPlace StreamDeckConnectionWriter::reserveReply()
{
    ReplyPlace place = 0;
    bool overflow = false;
    {
        std::lock_guard guard(lock_);
        // The number is spent even when append() refuses the item; a later fillReply() for it
        // finds nothing and returns. No wake is needed, since an unfilled reply cannot leave.
        place = nextPlace_++;
        overflow = !append({Kind::reply, {}, place, false});
    }
    if (overflow)
        connection_->close();
    return place;
}

void StreamDeckConnectionWriter::fillReply(ReplyPlace place, std::string line)
{
    bool overflow = false;
    {
        std::lock_guard guard(lock_);
        const auto waiting = waitingReply(place);
        if (waiting == queue_.end())
            return;
        // The place was queued with an empty line, so its bytes count only from here. With
        // 8,388,600 bytes queued, a line of 8 still fits and one of 9 closes the connection.
        overflow = queuedBytes_ + line.size() > kMaximumQueuedBytes;
        if (!overflow) {
            queuedBytes_ += line.size();
            waiting->line = std::move(line);
            waiting->ready = true;
            --unansweredReplies_;
        }
    }
    wake(overflow);
}

void StreamDeckConnectionWriter::abandonReply(ReplyPlace place)
{
    {
        std::lock_guard guard(lock_);
        const auto waiting = waitingReply(place);
        if (waiting == queue_.end())
            return;
        queue_.erase(waiting);
        --unansweredReplies_;
    }
    // The erased place may have been at the front, holding back ready lines that can leave now.
    wake(false);
}

std::deque<StreamDeckConnectionWriter::Outgoing>::iterator StreamDeckConnectionWriter::waitingReply(ReplyPlace place)
{
    return std::find_if(queue_.begin(), queue_.end(), [place](const Outgoing& item) {
        return item.kind == Kind::reply && item.place == place && !item.ready;
    });
}

void StreamDeckConnectionWriter::queueReply(std::string line)
{
    bool overflow = false;
    {
        std::lock_guard guard(lock_);
        overflow = !append({Kind::reply, std::move(line), nextPlace_++, true});
    }
    wake(overflow);
}

void StreamDeckConnectionWriter::queueStatus(std::string line)
{
    {
        std::lock_guard guard(lock_);
        // The result can be ignored: append() refuses only replies.
        append({Kind::status, std::move(line)});
    }
    wake(false);
}

void StreamDeckConnectionWriter::queueClose()
{
    {
        std::lock_guard guard(lock_);
        // Goes to the end, so it also waits for replies not yet filled in.
        append({Kind::close, {}});
    }
    wake(false);
}

bool StreamDeckConnectionWriter::append(Outgoing item)
{
    // Dropping first keeps the count at 16: the seventeenth status pushes out the oldest.
    if (item.kind == Kind::status && queuedStatuses_ >= kMaximumQueuedStatuses)
        dropOldestStatus();
    if (item.kind == Kind::reply
        && ((!item.ready && unansweredReplies_ >= kMaximumUnansweredReplies)
            || queuedBytes_ + item.line.size() > kMaximumQueuedBytes))
        return false;
    queuedBytes_ += item.line.size();
    queuedStatuses_ += item.kind == Kind::status ? 1 : 0;
    unansweredReplies_ += item.ready ? 0 : 1;
    // A status answers no request, so it goes ahead of replies still being worked on.
    auto at = queue_.end();
    // With replies 1 ready, 2 awaited and 3 ready, the status lands between 1 and 2. Statuses keep
    // their own order, as each goes behind those already queued.
    if (item.kind == Kind::status)
        at = std::find_if(queue_.begin(), queue_.end(), [](const Outgoing& queued) { return !queued.ready; });
    queue_.insert(at, std::move(item));
    if (!outlet_ && !writer_.joinable())
        writer_ = std::jthread([this](std::stop_token stop) { write(stop); });
    return true;
}

// Call without `lock_` held: draining to the outlet locks it again.
void StreamDeckConnectionWriter::wake(bool overflow)
{
    if (overflow)
        connection_->close();
    else if (outlet_)
        drainToOutlet();
    else
        queueChanged_.notify_one();
}

void StreamDeckConnectionWriter::dropOldestStatus()
{
    // Needs a queued status, which append() ensures through `queuedStatuses_`; the iterator is
    // used unchecked.
    const auto oldest = std::find_if(queue_.begin(), queue_.end(), [](const Outgoing& item) {
        return item.kind == Kind::status;
    });
    queuedBytes_ -= oldest->line.size();
    --queuedStatuses_;
    queue_.erase(oldest);
}

std::optional<StreamDeckConnectionWriter::Outgoing> StreamDeckConnectionWriter::takeReady()
{
    // A reply still being worked on holds back everything queued after it.
    if (queue_.empty() || !queue_.front().ready)
        return std::nullopt;
    Outgoing next = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= next.line.size();
    queuedStatuses_ -= next.kind == Kind::status ? 1 : 0;
    return next;
}

void StreamDeckConnectionWriter::deliver(const Outgoing& item)
{
    const bool close = item.kind == Kind::close;
    if (outlet_)
        outlet_(connection_, close ? std::nullopt : std::optional<std::string_view>(item.line));
    if (close)
        connection_->close();
    else if (!outlet_)
        connection_->send(item.line);
}

void StreamDeckConnectionWriter::drainToOutlet()
{
    // Held across the outlet call, so an outlet must not queue on this same writer: that would
    // lock the mutex twice on one thread.
    std::lock_guard drain(outletLock_);
    while (true) {
        std::optional<Outgoing> next;
        {
            std::lock_guard guard(lock_);
            next = takeReady();
        }
        if (!next)
            return;
        deliver(*next);
    }
}

void StreamDeckConnectionWriter::write(const std::stop_token& stop)
{
    ThreadName::setCurrent("StreamDeck.send");
    while (true) {
        std::optional<Outgoing> next;
        {
            std::unique_lock guard(lock_);
            // The predicate itself takes the line, under the lock. It is also tested after a stop
            // request, so the thread returns only once no line is ready.
            if (!queueChanged_.wait(guard, stop, [&] { return (next = takeReady()).has_value(); }))
                return;
        }
        deliver(*next);
    }
}

} // namespace palomir
