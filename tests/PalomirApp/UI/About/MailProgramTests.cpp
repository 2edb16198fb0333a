// Whether the desktop names a mail program, asked of xdg-mime as the application asks it: a
// stand-in xdg-mime on PATH gives each answer a desktop can give.
#include "Report/MailProgram.h"

#include "Support/FileUtil.h"

#include <QByteArray>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace palomir {
namespace {

// PATH holds only a folder of this test's own, in which an xdg-mime with the given script body
// may stand; the earlier PATH comes back afterwards.
class OwnPath {
public:
    explicit OwnPath(const std::optional<std::string>& xdgMime)
    {
        std::array<char, 64> pattern {};
        std::snprintf(pattern.data(), pattern.size(), "%s", "/tmp/palomir-mail-test-XXXXXX");
        folder_ = ::mkdtemp(pattern.data());
        if (xdgMime) {
            FileUtil::atomicWrite(folder_ / "xdg-mime", "#!/bin/sh\n" + *xdgMime + "\n");
            std::filesystem::permissions(folder_ / "xdg-mime", std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
        saved_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(folder_.string()));
    }
    ~OwnPath()
    {
        qputenv("PATH", saved_);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    OwnPath(const OwnPath&) = delete;
    OwnPath& operator=(const OwnPath&) = delete;

private:
    std::filesystem::path folder_;
    QByteArray saved_;
};

TEST(MailProgram, IsKnownOnlyWhenTheDesktopNamesAHandlerForMailAddresses)
{
    struct Case {
        const char* name;
        std::optional<std::string> xdgMime;
        bool known;
    };
    const Case cases[] = {
        {"a handler named", "[ \"$*\" = \"query default x-scheme-handler/mailto\" ] && echo thunderbird.desktop", true},
        {"no handler", "echo", false},
        {"query failed", "echo thunderbird.desktop; exit 4", false},
        {"no xdg-utils", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnPath path(c.xdgMime);
        EXPECT_EQ(MailProgram::known(), c.known);
        if (!c.known) {
            EXPECT_FALSE(MailProgram::open(QUrl(QStringLiteral("mailto:support@palomir.app"))));
        }
    }
}

} // namespace
} // namespace palomir
