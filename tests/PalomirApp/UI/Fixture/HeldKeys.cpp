#include "Fixture/HeldKeys.h"

#include <QProcess>

#include <cstdio>

namespace palomir::test {

HeldKeys::HeldKeys(QStringList keys, QObject* parent) : QObject(parent), keys_(std::move(keys))
{
    holding_ = run(QStringLiteral("keydown"));
}

HeldKeys::~HeldKeys() { release(); }

void HeldKeys::release()
{
    if (!holding_)
        return;
    holding_ = false;
    run(QStringLiteral("keyup"));
}

bool HeldKeys::run(const QString& action) const
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), QStringList {action} + keys_);
    const int patience = static_cast<int>(std::chrono::milliseconds(kToolPatience).count());
    if (!tool.waitForFinished(patience)) {
        std::fprintf(stderr, "xdotool %s did not finish: %s\n", qPrintable(action), qPrintable(tool.errorString()));
        tool.kill();
        tool.waitForFinished(patience);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace palomir::test
