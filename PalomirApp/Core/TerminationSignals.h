#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace palomir {

// SIGINT, SIGTERM and SIGHUP turned into a main-thread `requested()`, so a signal takes the same
// quit road as the Quit command: the handler only writes a byte to a pipe the event loop watches.
// One instance per process, made on the main thread after the QCoreApplication.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts the signals' previous dispositions back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void requested();

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace palomir
