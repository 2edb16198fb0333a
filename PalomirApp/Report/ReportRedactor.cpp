#include "Report/ReportRedactor.h"

#include <QRegularExpression>

#include <array>

namespace palomir {

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const std::array<Rule, 3>& rules()
{
    static const std::array<Rule, 3> kRules {{
        // The key word goes with its value: "stream key: abc" keeps only "stream ".
        {QRegularExpression(QStringLiteral(R"((?i)(key|token|secret|password|pwd|auth)\s*[:=]\s*\S+)")),
         QString::fromLatin1(ReportRedactor::kRemoved)},
        {QRegularExpression(QStringLiteral(R"([A-Za-z0-9+/]{40,}={0,2})")),
         QString::fromLatin1(ReportRedactor::kRemoved)},
        // Camera and stream addresses carry "user:password@" in their authority; up to the last "@"
        // before the path, since a typed password may hold one unencoded.
        {QRegularExpression(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^\s/?#]*@)")),
         QStringLiteral("\\1") + QString::fromLatin1(ReportRedactor::kRemoved) + QStringLiteral("@")},
    }};
    return kRules;
}

} // namespace

QString ReportRedactor::redact(QString text)
{
    for (const auto& rule : rules())
        if (rule.pattern.isValid())
            text.replace(rule.pattern, rule.replacement);
    return text;
}

std::string ReportRedactor::redact(const std::string& text)
{
    return redact(QString::fromStdString(text)).toStdString();
}

} // namespace palomir
