/*
 * Builds the report as a list of lines, one append function per section, then joins and redacts
 * them in a single pass. compose() makes that text once and uses it twice: for the report file in
 * a scratch folder, beside copies of the recent logs, and for the mail draft. The folder is then
 * zipped into the chosen destination, and the draft comes last because it is given the archive's
 * path. The folders, the clock and the mail opener all come from environment_, the object's single
 * field.
 */
#include "Report/ProblemReport.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingFormats.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Report/MailProgram.h"
#include "Report/RecentLogCopies.h"
#include "Report/ReportArchive.h"
#include "Report/ReportMailDraft.h"
#include "Report/ReportRedactor.h"
#include "Support/FileUtil.h"
#include "Support/TakeStamp.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace palomir {

namespace {

// Memory is divided by 2^30 and free disk space by 10^9, though both lines print "GB":
// 34,359,738,368 bytes read as 32 GB of memory but as 34 GB of free space.
constexpr std::uint64_t kBytesPerGiB = 1ull << 30;
constexpr std::int64_t kBytesPerGB = 1'000'000'000;
constexpr const char* kTitle = "Palomir problem report";
constexpr const char* kReportFileName = "report.txt";

std::string orQuestionMark(const std::string& value)
{
    return value.empty() ? "?" : value;
}

void appendVersions(std::vector<std::string>& lines, const SystemInfo& info, const DeckLinkWatch& deckLink)
{
    lines.push_back("— Versions —");
    lines.push_back("Palomir: " + orQuestionMark(info.version) + " (build " + orQuestionMark(info.build) + ")");
    lines.push_back("OS: " + info.osName + " " + info.kernelRelease);
    lines.push_back("Computer: " + info.model + " · " + std::to_string(info.cores) + " cores · "
                    + std::to_string(info.memoryBytes / kBytesPerGiB) + " GB");
    lines.push_back("Desktop Video: "
                    + (deckLink.driverVersion().empty() ? "not installed" : deckLink.driverVersion()));
    lines.push_back("NDI runtime: " + info.ndiRuntimeVersion.value_or("not available"));
}

void appendCaptureHardware(std::vector<std::string>& lines, AppState& state)
{
    // Cards come from the DeckLink watch and inputs from the capture engine's device list, so the
    // report can show a card that offers no input.
    lines.push_back("— Capture hardware —");
    const auto& cards = state.deckLinkWatch().cards();
    if (cards.empty())
        lines.push_back("No capture cards found on the PCI bus.");
    for (const auto& card : cards)
        lines.push_back("· " + card.summary());
    for (const auto& device : state.capture().devices.get())
        lines.push_back("· DeckLink input: " + device.displayName);
}

void appendInputs(std::vector<std::string>& lines, AppState& state)
{
    lines.push_back("— Inputs —");
    const auto& sources = state.capture().channelSources.get();
    const auto& status = state.channelStatus();
    // Channels count from 0 but are shown from 1, and one without a source is skipped, so numbers
    // can have gaps: sources on channels 0 and 2 give "Input 1" and "Input 3".
    for (int channel = 0; channel < state.capture().channelCount.get(); ++channel) {
        const auto source = sources.find(channel);
        if (source == sources.end())
            continue;
        auto line = "Input " + std::to_string(channel + 1) + ": " + status.sourceLabel(source->second)
            + (status.channelIsRunning(channel) ? " · running" : " · NOT running");
        if (const auto format = status.channelFormat(channel))
            line += " · " + *format;
        if (const auto fault = status.channelFault(channel))
            line += " · fault: " + *fault;
        lines.push_back(std::move(line));
    }
}

// Gives the last folder of the path alone, which keeps the folders above it out of the report. A
// trailing slash leaves filename() empty, so "/media/Takes/" goes through its parent
// "/media/Takes" and still gives "Takes"; the root folder gives an empty string.
std::string folderName(const std::filesystem::path& folder)
{
    const auto name = folder.filename();
    return (name.empty() ? folder.parent_path().filename() : name).string();
}

void appendRecording(std::vector<std::string>& lines, AppState& state)
{
    lines.push_back("— Recording —");
    lines.push_back(std::string("Recording now: ") + (state.isoRecording().isRecording() ? "yes" : "no"));
    lines.push_back("Codec: " + std::string(state.capture().recordingPreset.get().title()));
    // Without a free-space figure the line is left out, so its absence means unknown, not zero.
    if (const auto freeBytes = state.recordingFormats().destinationFreeBytes())
        lines.push_back("Free space: " + std::to_string(*freeBytes / kBytesPerGB) + " GB");
    lines.push_back("Destination folder: " + folderName(state.capture().destination.get()));
    if (const auto& message = state.capture().recorderMessage.get(); !message.empty())
        lines.push_back("Recorder message: " + message);
}

void appendReadiness(std::vector<std::string>& lines, AppState& state)
{
    lines.push_back("— Readiness checks —");
    const auto& preflight = state.preflight();
    // Pointers let one loop walk both lists without copying them; findings are listed before
    // incidents.
    for (const auto* list : {&preflight.findings(), &preflight.incidents()})
        for (const auto& finding : *list)
            lines.push_back("· " + finding.title + " — " + finding.advice);
    if (preflight.findings().empty() && preflight.incidents().empty())
        lines.push_back("Nothing outstanding.");
}

void appendCameras(std::vector<std::string>& lines, AppState& state)
{
    lines.push_back("— Cameras —");
    for (const auto& camera : state.cameras().cameras.get())
        lines.push_back("· " + camera.name + " · " + std::string(camera.protocolKind.title()) + " · " + camera.host);
}

// Writes just the name and the enabled state; a destination's address and stream key are not read
// here, so they don't depend on the redactor to stay out.
void appendStreaming(std::vector<std::string>& lines, AppState& state)
{
    lines.push_back("— Streaming —");
    for (const auto& destination : state.streaming().destinations.get())
        lines.push_back("· " + destination.name + " · " + (destination.isEnabled ? "enabled" : "disabled"));
}

// Puts line breaks between lines and none at the end. An empty entry becomes a blank line, which
// is how text() separates sections: "a", "", "b" gives "a\n\nb".
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    return text;
}

// Clears the archive's place without following a link or descending into a folder: a link is
// removed itself, never what it points at, and a folder stays (archiving then fails).
void removeEarlierArchive(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        ::unlink(path.c_str());
}

} // namespace

ProblemReport::Environment ProblemReport::Environment::system()
{
    // The values fill the struct in the order its fields are declared. The four folder functions
    // share one type, so swapping two of them would still compile and send files to the wrong
    // place.
    return {
        &SystemInfo::read,
        &PlatformPaths::desktop,
        &PlatformPaths::documents,
        &PlatformPaths::home,
        &PlatformPaths::logs,
        [] { return std::chrono::system_clock::now(); },
        &MailProgram::open,
    };
}

ProblemReport::ProblemReport(Environment environment) : environment_(std::move(environment)) {}

std::string ProblemReport::text(AppState& state, const std::string& note) const
{
    // The underline takes its length from the title, 22 characters now, so it still fits if the
    // title changes.
    std::vector<std::string> lines {kTitle, std::string(std::string_view(kTitle).size(), '='), ""};
    // A note of nothing but white space gets no heading; any other note goes in untrimmed.
    if (!QString::fromStdString(note).trimmed().isEmpty())
        lines.insert(lines.end(), {"What happened, in the operator's words:", note, ""});
    appendVersions(lines, environment_.systemInfo(), state.deckLinkWatch());
    lines.emplace_back();
    appendCaptureHardware(lines, state);
    lines.emplace_back();
    appendInputs(lines, state);
    lines.emplace_back();
    appendRecording(lines, state);
    lines.emplace_back();
    appendReadiness(lines, state);
    lines.emplace_back();
    appendCameras(lines, state);
    lines.emplace_back();
    appendStreaming(lines, state);
    // Redaction runs once over the joined text, so the note, device names and recorder messages
    // all pass through it. A new section must be added above this line to be covered.
    return ReportRedactor::redact(joinedLines(lines));
}

std::string ProblemReport::reportName() const
{
    return std::string(kTitle) + " " + TakeStamp::text(environment_.now());
}

ProblemReport::ArchiveFolder ProblemReport::archiveFolder() const
{
    // The temporary folder is shared by every user of the computer: the report never goes there.
    std::error_code error;
    const auto desktop = environment_.desktop();
    // The error_code overload returns false instead of throwing, so a folder that can't be
    // examined is passed over like a missing one. The home folder is returned unchecked as the
    // last resort.
    if (!desktop.empty() && std::filesystem::is_directory(desktop, error))
        return {desktop, true};
    const auto documents = environment_.documents();
    if (!documents.empty() && std::filesystem::is_directory(documents, error))
        return {documents, false};
    return {environment_.home(), false};
}

ProblemReport::Composed ProblemReport::compose(AppState& state, const std::string& note) const
{
    // The name is taken once because it holds the time: the zip and the folder inside the scratch
    // directory must carry the same stamp.
    const auto name = reportName();
    const auto folder = archiveFolder();
    const auto archive = folder.path / (name + ".zip");
    // Private (0700) and uniquely named, so nobody else can plant or read the report's files.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/palomir-report-XXXXXX"));
    // Made outside the block below, since the mail draft needs the text even when no scratch
    // folder could be created.
    const auto text = this->text(state, note);
    Composed composed;
    composed.onDesktop = folder.isDesktop;
    if (scratch.isValid()) {
        const auto reportFolder = std::filesystem::path(scratch.path().toStdString()) / name;
        FileUtil::ensureDirectory(reportFolder);
        FileUtil::atomicWrite(reportFolder / kReportFileName, text);
        // The log's queued lines first, so the copy ends with the latest.
        PalomirDiagnostics::flush();
        RecentLogCopies::copy(environment_.logs(), reportFolder, environment_.now());
        // Two reports with the same take stamp share a name, so the place is cleared just before
        // writing. By then the new report's files have been through their write steps.
        removeEarlierArchive(archive);
        if (ReportArchive::write(reportFolder, archive))
            composed.archive = archive;
        // The fallback path lies inside the scratch folder and stays valid only because automatic
        // removal is switched off below when there is no archive. With an archive, the scratch
        // folder is deleted as this function returns.
        composed.location = composed.archive.value_or(reportFolder);
    }
    // A failed archive leaves the report where the operator can still find and send it.
    scratch.setAutoRemove(composed.archive.has_value());
    composed.mailOpened = openMail(note, text, composed.archive, composed.onDesktop);
    return composed;
}

bool ProblemReport::openMail(const std::string& note, const std::string& text,
                             const std::optional<std::filesystem::path>& archive, bool onDesktop) const
{
    const auto url = ReportMailDraft::url(ReportMailDraft::body(note, text, archive, onDesktop));
    // An invalid address stops here without calling the mail opener, and the caller sees the same
    // false as when no program took the draft.
    return url.isValid() && environment_.openUrl(url);
}

} // namespace palomir
