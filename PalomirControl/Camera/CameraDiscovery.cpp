/*
 * Looks for cameras in two ways at once and merges what they find on one executor. mDNS reports
 * arrive on the browser's thread and pass through a bounded queue, while subnet addresses are
 * identified on a worker pool whose results are posted back. Both paths end in add, which drops
 * duplicates, applies the cap and calls the run's callback. Tasks hold the core weakly, and the
 * public methods run their work on the executor, so the run's state needs no lock; only the report
 * queue has one.
 */
#include "Camera/CameraDiscovery.h"

#include "Camera/CameraProbes.h"
#include "Net/PalomirNetworkInterfaces.h"
#include "Support/NaturalCompare.h"
#include "Support/PostWeak.h"
#include "Support/SerialExecutor.h"
#include "Support/WorkerPool.h"
#include "System/PalomirDiagnostics.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace palomir {

namespace {

// The suggested protocol also supplies the port when a service is announced without one.
struct BrowseRow {
    const char* type;
    CameraProtocol suggested;
    const char* source;
};

const std::vector<BrowseRow>& browseTable()
{
    static const std::vector<BrowseRow> rows {
        {"_onvif._tcp", CameraProtocol::onvif, CameraDiscovery::kSourceONVIF},
        {"_ndi._tcp", CameraProtocol::viscaIP, CameraDiscovery::kSourceNDI},
    };
    return rows;
}

} // namespace

struct CameraDiscovery::Core : std::enable_shared_from_this<Core> {
    // One subnet sweep: addresses are handed out in order, one prefix drained before the next.
    struct Sweep {
        // The position in the sweep is the pair of prefix index and next host number; inFlight
        // counts addresses handed out whose results have not come back yet.
        std::vector<std::string> prefixes;
        std::size_t prefix = 0;
        int nextHost = kFirstHost;
        std::size_t inFlight = 0;
        bool cancelled = false;
        // Kept per run, so a result that arrives after a stop and a new start still goes to the
        // callback of the run that asked for it.
        std::shared_ptr<const OnUpdate> onUpdate;
    };

    struct Report {
        DiscoveredCamera finding;
        std::shared_ptr<const OnUpdate> onUpdate;
    };

    // The parameter hides the member and has been moved from, so the browser must read
    // this->environment. That member is declared before the browser and is therefore already
    // built.
    explicit Core(Environment environment) : environment(std::move(environment)), browser(this->environment.mdns) {}

    Environment environment;
    SerialExecutor executor {"camera-discovery"};
    PalomirServiceBrowser browser;

    // Executor only.
    std::unique_ptr<WorkerPool> identifiers; // made at the first sweep
    std::map<std::string, DiscoveredCamera> found;
    std::shared_ptr<Sweep> sweep;
    // Cleared only by stop: a run whose sweep has reached its last address still counts as
    // running, because browsing goes on.
    bool isRunning = false;
    // Set once by the destructor and never cleared; from then on no finding is added and no
    // address is handed out.
    bool closing = false;
    bool capNoted = false;

    // mDNS reports on their way from the browser's thread to the executor.
    std::mutex pendingLock;
    std::deque<Report> pending;
    bool drainPosted = false;

    std::vector<DiscoveredCamera> results() const;
    void start(OnUpdate onUpdate);
    void stop();
    void add(const DiscoveredCamera& finding, const OnUpdate& onUpdate);
    void browse(std::shared_ptr<const OnUpdate> onUpdate);
    void enqueue(Report report);
    void drainReports();
    void beginSweep(const std::shared_ptr<Sweep>& sweep);
    void fill(const std::shared_ptr<Sweep>& sweep);
    void finished(const std::shared_ptr<Sweep>& sweep, const std::optional<DiscoveredCamera>& finding);
};

std::vector<DiscoveredCamera> CameraDiscovery::Core::results() const
{
    std::vector<DiscoveredCamera> list;
    list.reserve(found.size());
    for (const auto& [id, finding] : found)
        list.push_back(finding);
    // The map yields findings in order of identifier, and the stable sort keeps that order among
    // equal names, so the list does not shuffle between updates.
    std::stable_sort(list.begin(), list.end(), [](const DiscoveredCamera& a, const DiscoveredCamera& b) {
        return NaturalCompare::less(a.name(), b.name());
    });
    return list;
}

void CameraDiscovery::Core::start(OnUpdate onUpdate)
{
    if (isRunning || closing)
        return;
    isRunning = true;
    found.clear();
    capNoted = false;
    auto shared = std::make_shared<const OnUpdate>(std::move(onUpdate));
    browse(shared);
    sweep = std::make_shared<Sweep>();
    sweep->onUpdate = shared;
    // The sweep begins as a task of its own, after start has returned.
    postWeak(executor, weak_from_this(), [run = sweep](Core& core) { core.beginSweep(run); });
}

void CameraDiscovery::Core::stop()
{
    browser.stop();
    if (sweep) {
        // Tasks in flight share the sweep, so dropping the pointer alone would not end it; the
        // flag is what makes fill hand out nothing more.
        sweep->cancelled = true;
        sweep.reset();
    }
    isRunning = false;
}

void CameraDiscovery::Core::add(const DiscoveredCamera& finding, const OnUpdate& onUpdate)
{
    // The first finding under an identifier wins. A later one neither replaces it nor triggers an
    // update.
    if (closing || found.contains(finding.id()))
        return;
    if (found.size() >= kMaxFindings) {
        if (!capNoted)
            PalomirDiagnostics::note("camera-discovery-findings-capped limit=" + std::to_string(kMaxFindings));
        capNoted = true;
        return;
    }
    found.emplace(finding.id(), finding);
    if (onUpdate)
        onUpdate(results());
}

void CameraDiscovery::Core::browse(std::shared_ptr<const OnUpdate> onUpdate)
{
    std::vector<std::string> types;
    for (const auto& row : browseTable())
        types.emplace_back(row.type);
    browser.start(std::move(types), [weak = weak_from_this(), onUpdate](const PalomirDiscoveredService& service) {
        const auto& rows = browseTable();
        auto row = std::find_if(rows.begin(), rows.end(), [&](const BrowseRow& r) { return service.type == r.type; });
        // An unresolved service is taken up when the browser reports it again with its address.
        if (row == rows.end() || !service.host)
            return;
        std::int64_t port = service.port ? *service.port : row->suggested.defaultPort();
        DiscoveredCamera finding(service.name, *service.host, port, row->suggested, row->source, false, std::nullopt,
                                 false);
        if (auto core = weak.lock())
            core->enqueue({std::move(finding), onUpdate});
    });
}

void CameraDiscovery::Core::enqueue(Report report)
{
    {
        std::lock_guard guard(pendingLock);
        // Reports over the limit are dropped here, so the browser's thread never waits for the
        // executor.
        if (pending.size() >= kMaxPendingReports)
            return;
        pending.push_back(std::move(report));
        // A drain already on its way will take this report too.
        if (drainPosted)
            return;
        drainPosted = true;
    }
    // One drain task at a time, so a flood of reports never fills the executor's queue.
    bool posted = postWeak(executor, weak_from_this(), &Core::drainReports);
    if (!posted) {
        // The flag must be cleared when posting fails; left set, it would make each later report
        // return above without ever posting a drain.
        std::lock_guard guard(pendingLock);
        pending.clear();
        drainPosted = false;
    }
}

void CameraDiscovery::Core::drainReports()
{
    std::deque<Report> reports;
    {
        // Swapping the queue and clearing the flag under one lock loses no report: one queued
        // earlier is in this batch, one queued later posts a new drain. The merging then runs
        // unlocked, so callbacks do not hold up the browser's thread.
        std::lock_guard guard(pendingLock);
        reports.swap(pending);
        drainPosted = false;
    }
    for (const auto& report : reports)
        add(report.finding, *report.onUpdate);
}

void CameraDiscovery::Core::beginSweep(const std::shared_ptr<Sweep>& run)
{
    if (run->cancelled || closing)
        return;
    run->prefixes = environment.subnetPrefixes ? environment.subnetPrefixes() : PalomirNetworkInterfaces::subnetPrefixes();
    // The pool outlives a single run and is reused by the next one.
    if (!identifiers)
        identifiers = std::make_unique<WorkerPool>("discovery-identify", kMaxIdentifications);
    fill(run);
}

void CameraDiscovery::Core::fill(const std::shared_ptr<Sweep>& run)
{
    // Tops the sweep up to twelve identifications. The first call hands out .1 to .12, and each
    // finished one then makes room for the next, .13 and so on. After .254 the host number is 255:
    // with three still in flight the loop returns, and the call made by the last of them moves on
    // to the next prefix at .1.
    while (!run->cancelled && !closing && run->inFlight < kMaxIdentifications && run->prefix < run->prefixes.size()) {
        if (run->nextHost > kLastHost) {
            // Prefixes are swept one after another: this one drains before the next begins.
            if (run->inFlight > 0)
                return;
            ++run->prefix;
            run->nextHost = kFirstHost;
            continue;
        }
        std::string host = run->prefixes[run->prefix] + "." + std::to_string(run->nextHost);
        // The identification blocks a pool thread; only its result returns to the executor, so the
        // sweep's counters are touched there alone.
        bool posted = identifiers->post([weak = weak_from_this(), run, host, ports = environment.ports] {
            auto finding = CameraProbes::identify(host, ports);
            if (auto core = weak.lock())
                postWeak(core->executor, weak, [run, finding](Core& owner) { owner.finished(run, finding); });
        });
        // The position has not advanced, so the next call to fill tries this same address again.
        if (!posted)
            return;
        ++run->nextHost;
        ++run->inFlight;
    }
}

void CameraDiscovery::Core::finished(const std::shared_ptr<Sweep>& run, const std::optional<DiscoveredCamera>& finding)
{
    // Counted down before fill runs, or the freed slot would not be seen and a drained prefix
    // would never give way to the next.
    --run->inFlight;
    if (finding)
        add(*finding, *run->onUpdate);
    fill(run);
}

CameraDiscovery::CameraDiscovery() : CameraDiscovery(Environment {}) {}

CameraDiscovery::CameraDiscovery(Environment environment) : core_(std::make_shared<Core>(std::move(environment))) {}

CameraDiscovery::~CameraDiscovery()
{
    std::unique_ptr<WorkerPool> identifiers;
    // The order matters: closing is set on the executor before anything else, so queued tasks find
    // it. The pool is moved out and stopped from this thread, leaving the executor free, and the
    // executor itself stops last because ending identifications still post to it.
    core_->executor.perform([&] {
        core_->closing = true;
        core_->stop();
        identifiers = std::move(core_->identifiers);
    });
    // Running identifications end within their time-outs; what they post finds `closing` set.
    if (identifiers)
        identifiers->stop();
    core_->executor.stop();
}

bool CameraDiscovery::isRunning() const
{
    return core_->executor.perform([this] { return core_->isRunning; });
}

std::vector<DiscoveredCamera> CameraDiscovery::results() const
{
    return core_->executor.perform([this] { return core_->results(); });
}

void CameraDiscovery::start(OnUpdate onUpdate)
{
    core_->executor.perform([&] { core_->start(std::move(onUpdate)); });
}

void CameraDiscovery::stop()
{
    core_->executor.perform([this] { core_->stop(); });
}

} // namespace palomir
