#pragma once

class QUrl;

namespace palomir {

// The operator's mail program, as the desktop names it: the default handler of "mailto"
// addresses, asked of xdg-mime, through which every freedesktop.org desktop answers. The desktop's
// URL opener starts without complaint even when no such handler exists (nothing then opens), so
// the handler is asked first. Main thread only: asking blocks for at most kQueryMilliseconds.
class MailProgram {
public:
    MailProgram() = delete;

    static constexpr int kQueryMilliseconds = 5000;

    // Whether the desktop names a program for mail addresses; false when it names none or cannot
    // be asked (no xdg-mime, no answer in time).
    static bool known();

    // Hands the draft to that program; false when there is none or the desktop refused.
    static bool open(const QUrl& draft);
};

} // namespace palomir
