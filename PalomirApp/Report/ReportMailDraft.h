#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>

namespace palomir {

// The mail draft a problem report opens: to the support address, with the operator's note, where
// the archive is, and the report's first lines. The draft never carries the archive itself.
class ReportMailDraft {
public:
    ReportMailDraft() = delete;

    static constexpr const char* kSupportAddress = "support@palomir.app";
    static constexpr const char* kSubject = "Palomir problem report";
    static constexpr int kSummaryLines = 14;

    // The note trimmed and redacted, "---", the attachment paragraph when there is an archive
    // (naming its folder unless it is on the Desktop), then the first non-empty lines of the
    // (already redacted) report text.
    static std::string body(const std::string& note, const std::string& reportText,
                            const std::optional<std::filesystem::path>& archive, bool onDesktop);

    // "mailto:" the support address with the subject and the body, every value percent-encoded.
    static QUrl url(const std::string& body);
};

} // namespace palomir
