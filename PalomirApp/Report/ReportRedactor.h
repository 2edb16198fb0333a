#pragma once

#include <QString>

#include <string>

namespace palomir {

// Hides what looks like a secret in a text that leaves the computer: a key word (key, token,
// secret, password, pwd, auth) with the value after its colon or equals sign, a long Base64-like
// run, and the user name and password in an address ("rtsp://[removed]@host/…", the scheme kept).
// Every hidden piece reads "[removed]".
class ReportRedactor {
public:
    ReportRedactor() = delete;

    static constexpr const char* kRemoved = "[removed]";

    static QString redact(QString text);
    static std::string redact(const std::string& text);
};

} // namespace palomir
