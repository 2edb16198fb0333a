/*
 * Moves pictures from a blocking NDI receiver to a preview widget. The thread body holds its own
 * shares of the running flag and the slot, so both outlive the widget while the thread is still
 * finishing. It reaches the widget through a QPointer, in calls posted to the main thread.
 */
#include "UI/Camera/NDISurface.h"

#include "Engines/FlatPixelBuffer.h"
#include "PalomirMediaCore.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/BlockingIOPool.h"
#include "UI/Design/PreviewView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace palomir {

NDISurface::NDISurface(std::string source, std::optional<std::string> address, Report report, QWidget* parent)
    : QWidget(parent), report_(std::move(report)), preview_(new PreviewView(this)), threadName_("NDI " + source)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(preview_);
    QPointer<NDISurface> self(this);
    // The source can be moved from here because threadName_ was already built from it in the
    // initialiser list.
    auto body = [self, running = running_, slot = slot_, source = std::move(source), address = std::move(address)] {
        PalomirNDIReceiver* receiver = palomirndi_receiver_create(source.c_str(), address ? address->c_str() : nullptr);
        if (!receiver) {
            BackgroundWork::postToMainThread(self, [self] { self->report_(QString(kCannotOpen)); });
            return;
        }
        bool first = true;
        while (running->load()) {
            PixelBufferRef picture = adoptFlatPixelBuffer(
                palomirndi_receiver_copy_frame(receiver, std::uint32_t(kReceiveTimeout.count())));
            // No picture leads back to the flag check, which is how a silent source still notices
            // that it must stop.
            if (!picture)
                continue;
            // The first picture clears the message; later ones skip the extra call.
            if (std::exchange(first, false))
                BackgroundWork::postToMainThread(self, [self] { self->report_(std::nullopt); });
            if (slot->put({std::move(picture), false, 0}))
                BackgroundWork::postToMainThread(self, [self] { self->takeWaiting(); });
        }
        palomirndi_receiver_release(receiver);
    };
    thread_ = std::make_shared<BoundedThread>(threadName_, std::move(body));
}

NDISurface::~NDISurface()
{
    running_->store(false);
    // The thread leaves its loop within one receive time-out; nobody on the main thread waits for it.
    auto thread = std::move(thread_);
    // The captured pointer keeps the thread object alive until finish returns. A refused job falls
    // back to release, since calling finish here could hold the main thread for up to 3 seconds.
    if (!BlockingIOPool::shared().post([thread] { thread->finish(kThreadEndLimit); }))
        thread->release();
    preview_->clear();
}

void NDISurface::takeWaiting()
{
    // With an empty slot nothing is presented and the preview is left as it is.
    if (auto entry = slot_->take())
        preview_->present(entry->picture);
}

} // namespace palomir
