/*
 * Gathers facts about the machine and the build from system files, system calls, Qt and the NDI
 * wrapper. Each helper deals with its own failure by returning a fallback, so reading always
 * yields a filled structure and one missing source does not affect the others.
 */
#include "Report/SystemInfo.h"

#include "PalomirMediaCore.h"
#include "Support/FileUtil.h"

#include <QCoreApplication>

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <thread>

#ifndef PALOMIR_BUILD_ID
#define PALOMIR_BUILD_ID ""
#endif

namespace palomir {

namespace {

// os-release and the DMI name are a few hundred bytes; anything longer is not what we look for.
constexpr std::uint64_t kMaxSystemFileBytes = 64 * 1024;

std::string withoutOuterBlanks(std::string text)
{
    // Text of blanks alone has no first character to keep and becomes empty, which callers can
    // test for.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string osReleaseUnquoted(std::string value)
{
    // Needs two characters, so a lone quote is not taken as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string prettyOSName()
{
    // The first file that has the line wins; one that is unreadable or lacks it leads on to the
    // next, and then to plain "Linux".
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto text = FileUtil::readFile(path, kMaxSystemFileBytes);
        if (!text)
            continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("PRETTY_NAME=", 0) == 0)
                return osReleaseUnquoted(withoutOuterBlanks(line.substr(12)));
    }
    return "Linux";
}

std::string unameRelease()
{
    utsname name {};
    return ::uname(&name) == 0 ? std::string(name.release) : std::string("?");
}

std::string hardwareModel()
{
    const auto text = FileUtil::readFile("/sys/class/dmi/id/product_name", kMaxSystemFileBytes);
    // Passing through QString replaces invalid UTF-8, so the report's text stays valid.
    auto model = text
        ? withoutOuterBlanks(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())).toStdString())
        : std::string();
    return model.empty() ? std::string("unknown") : model;
}

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell, which ends as 0 here. Both factors are widened
    // before multiplying: 4194304 pages of 4096 bytes make 17179869184.
    return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

} // namespace

SystemInfo SystemInfo::read()
{
    SystemInfo info;
    info.version = QCoreApplication::applicationVersion().toStdString();
    info.build = PALOMIR_BUILD_ID;
    info.osName = prettyOSName();
    info.kernelRelease = unameRelease();
    info.model = hardwareModel();
    info.cores = std::thread::hardware_concurrency();
    info.memoryBytes = physicalMemory();
    if (palomirndi_available()) {
        const char* version = palomirndi_version();
        // A runtime that names no version still sets the field, to an empty string, which keeps it
        // apart from no runtime at all.
        info.ndiRuntimeVersion = version ? version : "";
    }
    return info;
}

} // namespace palomir
