/*
 * Builds the text of a report mail and wraps it in a mailto address. The body is put together from
 * plain text first; encoding happens only when the address is made, so the body passed on must not
 * be encoded already.
 */
#include "Report/ReportMailDraft.h"

#include "Report/ReportRedactor.h"

#include <QUrlQuery>

#include <sstream>

namespace palomir {

namespace {

QString fullyEncoded(const std::string& value)
{
    // Encoding leaves only ASCII, so Latin-1 loses nothing. A note with "a&b" becomes "a%26b"; a
    // bare "&" would end the body's query item early.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(value)));
}

std::string reportSummary(const std::string& reportText)
{
    std::istringstream lines(reportText);
    std::string line;
    std::string summary;
    int count = 0;
    while (count < ReportMailDraft::kSummaryLines && std::getline(lines, line)) {
        // Blank lines are passed over without counting towards kSummaryLines.
        if (line.empty())
            continue;
        // The line break goes before every line but the first, so the summary has none at its end.
        summary += (count++ == 0 ? "" : "\n") + line;
    }
    return summary;
}

} // namespace

std::string ReportMailDraft::body(const std::string& note, const std::string& reportText,
                                  const std::optional<std::filesystem::path>& archive, bool onDesktop)
{
    // The note leaves in the draft as it does in the report: redacted.
    const auto trimmedNote = ReportRedactor::redact(QString::fromStdString(note).trimmed()).toStdString();
    std::string body;
    if (!trimmedNote.empty())
        body += trimmedNote + "\n\n";
    body += "---\n";
    if (archive) {
        body += onDesktop ? std::string("A report with the details is on the Desktop:\n")
                          : "A report with the details is in the folder \u201C" + archive->parent_path().string()
                                + "\u201D:\n";
        body += archive->filename().string() + "\nPlease attach it to this email before sending.\n\n";
    }
    return body + reportSummary(reportText);
}

QUrl ReportMailDraft::url(const std::string& body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(kSupportAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), fullyEncoded(kSubject));
    query.addQueryItem(QStringLiteral("body"), fullyEncoded(body));
    url.setQuery(query);
    return url;
}

} // namespace palomir
