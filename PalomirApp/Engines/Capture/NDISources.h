#pragma once

#include "Scheduling/MainThreadScheduler.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PalomirNDIFinder;

namespace palomir {

// The NDI sources on the local network for the whole application, read from the media core's
// finder: discovery starts 400 ms after start() (so a page flicking past makes no finder), then
// refreshes every 3 s; without the runtime it waits for one, testing every 10 s. Main thread only.
class NDISources : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCreateDelay {400};
    static constexpr std::chrono::seconds kRefreshInterval {3};
    static constexpr std::chrono::seconds kRuntimeRetry {10};

    // Whether the NDI runtime is there; tests wrap the media core's answer to make it appear.
    using RuntimeAvailable = std::function<bool()>;

    // `scheduler` must outlive the object.
    explicit NDISources(MainThreadScheduler& scheduler, RuntimeAvailable available = nullptr,
                        QObject* parent = nullptr);
    ~NDISources() override;

    // The process's one instance, on the Qt main loop.
    static NDISources& shared();

    // Published: `namesChanged()` when the list changes, `refreshed()` at every refresh.
    const std::vector<std::string>& names() const { return names_; }
    std::uint32_t lastCount() const { return lastCount_; }
    int refreshes() const { return refreshes_; }
    bool hasFinder() const { return finder_ != nullptr; }

    // Set by the Settings page while it shows the source pickers.
    bool pickerActive = false;

    void start();
    // Ends discovery and releases the finder; the published values stay.
    void pauseForLive();

    // `names`, plus `name` when it is given, not empty and not listed, so a chosen source that is
    // away right now stays selectable.
    std::vector<std::string> namesIncluding(const std::optional<std::string>& name) const;
    // The first source whose URL's host is `host` (letter case ignored); none without a finder.
    std::optional<std::string> source(const std::string& forHost);
    // The host part of the URL of the source with exactly that name; none without a finder.
    std::optional<std::string> host(const std::string& forSourceName);

signals:
    void namesChanged();
    void refreshed();
    // The runtime appeared while discovery waited for it.
    void changed();

private:
    struct FinderRelease {
        void operator()(PalomirNDIFinder* finder) const;
    };

    void createFinder();
    void refresh();
    void retryForRuntime();

    MainThreadScheduler& scheduler_;
    RuntimeAvailable available_;
    std::unique_ptr<PalomirNDIFinder, FinderRelease> finder_;
    std::optional<ScheduledWork> timer_;
    std::optional<ScheduledWork> retryTimer_;
    std::optional<ScheduledWork> deferredCreate_;
    std::vector<std::string> names_;
    std::uint32_t lastCount_ = 0;
    int refreshes_ = 0;
};

} // namespace palomir
