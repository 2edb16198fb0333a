/*
 * Edits where a camera's picture comes from, writing straight into a draft that belongs to its
 * owner. The channel count determines the list of pictures, and the chosen picture determines
 * which of the two rows below is visible. Both rows use the same draft field, the stream address,
 * which holds either an NDI source name or an RTSP address. The operator's choices change the
 * draft and end with the changed callback, while the refresh functions just read the draft, so
 * they can run at any time. A background probe may supply an RTSP address later, and its answer is
 * checked against the draft of that moment.
 */
#include "UI/Settings/CameraPictureSource.h"

#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Engines/Capture/NDISources.h"
#include "Media/CameraRTSPProbe.h"
#include "PalomirMediaCore.h"
#include "Scheduling/BackgroundWork.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/Style.h"
#include "UI/Settings/AddressField.h"
#include "UI/Settings/LabeledField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace palomir {

namespace {

const char* const kPictureHelp =
    "Built-in suits Panasonic and Sony. Otherwise use RTSP, or a capture channel if the camera is wired in.";
const char* const kRTSPHelp =
    "Panasonic AW uses rtsp://<address>/MediaInput/h264/stream_1 — the shorter path without stream_1 answers "
    "but will not play. Others are in the camera's own RTSP settings page.";
// The same help as a screen reader says it: the template's placeholder as words.
const char* const kRTSPSpokenHelp =
    "Panasonic AW uses rtsp://, then the camera's address, then /MediaInput/h264/stream_1 — the shorter path "
    "without stream_1 answers but will not play. Others are in the camera's own RTSP settings page.";
const char* const kNoRuntimeHelp = "NDI is not installed on this computer";

QString pictureTitle(const CameraVideo& video)
{
    switch (video.kind()) {
    case CameraVideo::Kind::builtIn:
        return QStringLiteral("Built-in");
    case CameraVideo::Kind::channel:
        return CameraFeedView::channelLabel(video.channelNumber());
    case CameraVideo::Kind::rtsp:
        return QStringLiteral("RTSP");
    case CameraVideo::Kind::ndi:
        return QStringLiteral("NDI");
    // rebuildPictureEntries() makes no entry for a device, so sharing this title with "none" does
    // not show in the list.
    case CameraVideo::Kind::device:
    case CameraVideo::Kind::none:
        break;
    }
    return QStringLiteral("None");
}

// A missing address and an empty one read the same, so callers need just one check for emptiness.
std::string streamText(const Camera& camera)
{
    return camera.streamURL.value_or(std::string());
}

} // namespace

// The two rows wrap the picker and the field, so those members must stay declared ahead of the
// rows: members are initialized in declaration order, whatever the order written here.
CameraPictureSource::CameraPictureSource(AppState& state, Camera& draft, std::function<void()> changed,
                                         QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , ndi_(state.environment().ndiSources)
    , draft_(draft)
    , changed_(std::move(changed))
    , picture_(new QComboBox)
    , ndiPicker_(new QComboBox)
    , rtspField_(new AddressField)
    , ndiRow_(LabeledField::make(QStringLiteral("NDI source"), ndiPicker_))
    , rtspRow_(LabeledField::make(QStringLiteral("RTSP URL"), rtspField_))
{
    picture_->setAccessibleName(QStringLiteral("Picture"));
    AccessibleText::setHelp(*picture_, QString::fromUtf8(kPictureHelp));
    ndiPicker_->setAccessibleName(QStringLiteral("NDI source"));
    rtspField_->setAccessibleName(QStringLiteral("RTSP URL"));
    rtspField_->setPlaceholderText(QStringLiteral("rtsp://camera/stream"));
    AccessibleText::setHelp(*rtspField_, QString::fromUtf8(kRTSPHelp), QString::fromUtf8(kRTSPSpokenHelp));
    palomirField(rtspField_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(LabeledField::make(QStringLiteral("Picture"), picture_));
    column->addWidget(ndiRow_);
    column->addWidget(rtspRow_);

    connect(picture_, &QComboBox::activated, this, &CameraPictureSource::choosePicture);
    connect(ndiPicker_, &QComboBox::activated, this, &CameraPictureSource::chooseNDI);
    connect(rtspField_, &AddressField::taken, this, &CameraPictureSource::typeRTSP);
    connect(&ndi_, &NDISources::namesChanged, this, &CameraPictureSource::refreshNDI);
    // The help text includes the number of checks, so a refresh that finds the same names still
    // has something to update.
    connect(&ndi_, &NDISources::refreshed, this, &CameraPictureSource::refreshNDI);
    connect(&ndi_, &NDISources::changed, this, &CameraPictureSource::refreshNDI);
    // The entries must exist before refresh(), which looks the draft's picture up in them.
    rebuildPictureEntries();
    refresh();
}

bool CameraPictureSource::hostIsUnset(const std::string& host)
{
    return host.empty() || host == kPlaceholderHost || host.find(' ') != std::string::npos;
}

// One name and 12 checks give "1 NDI source found · 12 checks"; 0 or 2 names give "sources".
QString CameraPictureSource::ndiHelp(bool runtime, std::size_t names, int refreshes)
{
    if (!runtime)
        return QString::fromUtf8(kNoRuntimeHelp);
    return QStringLiteral("%1 NDI source%2 found · %3 checks")
        .arg(names)
        .arg(names == 1 ? QString() : QStringLiteral("s"))
        .arg(refreshes);
}

void CameraPictureSource::setChannelCount(int channelCount)
{
    // A count below 1 becomes 1, so there is always at least one channel to choose. That is also
    // the starting value, so passing 0 to a new section rebuilds nothing.
    const int count = std::max(1, channelCount);
    if (count == channelCount_)
        return;
    channelCount_ = count;
    rebuildPictureEntries();
    refresh();
}

// An entry's position in entries_ is its index in the box, which choosePicture() and refresh()
// rely on. Two channels give six entries: built-in, channels 1 and 2, RTSP, NDI and none.
// Refilling loses the selection, so a call to refresh() has to follow.
void CameraPictureSource::rebuildPictureEntries()
{
    entries_ = {CameraVideo::builtIn()};
    for (int channel = 1; channel <= channelCount_; ++channel)
        entries_.push_back(CameraVideo::channel(channel));
    entries_.insert(entries_.end(), {CameraVideo::rtsp(), CameraVideo::ndi(), CameraVideo::none()});
    const QSignalBlocker quiet(picture_);
    picture_->clear();
    for (const CameraVideo& entry : entries_)
        picture_->addItem(pictureTitle(entry));
}

void CameraPictureSource::refresh()
{
    const auto chosen = std::find(entries_.begin(), entries_.end(), draft_.video);
    // A capture device (or a channel beyond the count) stands for no entry: nothing is shown chosen.
    picture_->setCurrentIndex(chosen == entries_.end() ? -1 : int(chosen - entries_.begin()));
    const auto kind = draft_.video.kind();
    ndiRow_->setVisible(kind == CameraVideo::Kind::ndi);
    rtspRow_->setVisible(kind == CameraVideo::Kind::rtsp);
    rtspField_->showText(QString::fromStdString(streamText(draft_)));
    refreshNDI();
}

void CameraPictureSource::refreshNDI()
{
    const bool runtime = palomirndi_available();
    const QString first = runtime ? QStringLiteral("Choose a source") : QStringLiteral("NDI not installed");
    auto names = ndi_.namesIncluding(draft_.streamURL);
    // Clearing, filling and setting the index would otherwise send signals for a choice that
    // nobody made.
    const QSignalBlocker quiet(ndiPicker_);
    // Refilled only when the entries change: a refresh every few seconds must not close an open list.
    if (names != ndiNames_ || ndiPicker_->count() == 0 || ndiPicker_->itemText(0) != first) {
        ndiNames_ = std::move(names);
        ndiPicker_->clear();
        ndiPicker_->addItem(first);
        for (const std::string& name : ndiNames_)
            ndiPicker_->addItem(QString::fromStdString(name));
    }
    const std::string chosen = streamText(draft_);
    const auto found = std::find(ndiNames_.begin(), ndiNames_.end(), chosen);
    // Index 0 is the prompt, so names are shifted by one: ndiNames_[2] is shown at index 3. An
    // empty or unlisted address selects the prompt.
    ndiPicker_->setCurrentIndex(chosen.empty() || found == ndiNames_.end() ? 0 : 1 + int(found - ndiNames_.begin()));
    ndiPicker_->setEnabled(runtime);
    AccessibleText::setHelp(*ndiPicker_, ndiHelp(runtime, ndi_.names().size(), ndi_.refreshes()));
}

// Changes the draft first, then informs the upkeep, fills in an address, updates the fields and
// reports. Picking the current entry again does nothing, so it neither starts a probe nor reports
// a change.
void CameraPictureSource::choosePicture(int index)
{
    if (index < 0 || index >= int(entries_.size()) || entries_[size_t(index)] == draft_.video)
        return;
    draft_.video = entries_[size_t(index)];
    // The upkeep is told about other pictures too, with false, which withdraws an earlier choice
    // of RTSP.
    const bool rtsp = draft_.video.kind() == CameraVideo::Kind::rtsp;
    // The operator's choice: a failing RTSP picture keeps it, and shows why in the tile.
    state_.cameraListUpkeep().setRTSPChosen(draft_.id, rtsp);
    // Done ahead of refresh(), so an address known at once is shown and reported together with the
    // new picture. One found by the probe is reported separately by probeAnswered().
    if (rtsp)
        fillRTSP();
    refresh();
    changed_();
}

void CameraPictureSource::chooseNDI(int index)
{
    // Undoes the shift made by the prompt: index 3 is ndiNames_[2]. The prompt itself gives an
    // empty name, which clears the stream address.
    const std::string name = index <= 0 || index > int(ndiNames_.size()) ? std::string() : ndiNames_[size_t(index - 1)];
    draft_.streamURL = name;
    // A host that is already a real address is kept, as the camera may be controlled at a
    // different address from its NDI source.
    if (hostIsUnset(draft_.host)) {
        if (auto host = ndi_.host(name))
            draft_.host = *host;
    }
    refreshNDI();
    changed_();
}

void CameraPictureSource::typeRTSP(const QString& text)
{
    // An address taken again without a change is not reported.
    if (draft_.streamURL == text.toStdString())
        return;
    draft_.streamURL = text.toStdString();
    changed_();
}

// Tries the cheapest source first: an address already in the draft is kept, then the protocol's
// usual one is used, and failing both a probe is started. The function returns before the probe
// has answered.
void CameraPictureSource::fillRTSP()
{
    if (!streamText(draft_).empty())
        return;
    if (auto usual = draft_.protocolKind.rtspURL(draft_.host)) {
        draft_.streamURL = *usual;
        return;
    }
    // The work holds copies of the id and host instead of reaching for the draft, which the
    // operator can go on editing while it runs.
    BackgroundWork::run(
        this,
        [id = draft_.id, host = draft_.host,
         playCheck = state_.cameraListUpkeep().pictureSourceProbe().playCheck()]() -> std::optional<std::string> {
            // Stays empty when no credential is stored for the camera, and the probe then runs
            // without one.
            std::optional<RTSPCredentials> credentials;
            if (auto stored = CameraCredentials::credential(id))
                credentials = RTSPCredentials {stored->username, stored->password};
            return CameraRTSPProbe::probedRTSPURL(host, credentials, playCheck);
        },
        [this](const std::optional<std::string>& address) { probeAnswered(address); });
}

void CameraPictureSource::probeAnswered(const std::optional<std::string>& address)
{
    // What the operator did meanwhile wins: another picture, or an address typed in (finished or not).
    if (!address || draft_.video.kind() != CameraVideo::Kind::rtsp || !streamText(draft_).empty()
        || rtspField_->isPending())
        return;
    // The call that started the probe has long finished, so the new address has to be shown and
    // reported from here.
    draft_.streamURL = *address;
    refresh();
    changed_();
}

} // namespace palomir
