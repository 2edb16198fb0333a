/*
 * Asks xdg-mime in a child process and passes a draft to QDesktopServices after any non-blank
 * answer.
 */
#include "Report/MailProgram.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace palomir {

bool MailProgram::known()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // A failed start also returns false here, so a missing xdg-mime means no handler.
    if (!query.waitForFinished(kQueryMilliseconds)) {
        query.kill();
        query.waitForFinished(kQueryMilliseconds);
        return false;
    }
    // A clean exit with blank output counts as none.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

bool MailProgram::open(const QUrl& draft)
{
    return known() && QDesktopServices::openUrl(draft);
}

} // namespace palomir
