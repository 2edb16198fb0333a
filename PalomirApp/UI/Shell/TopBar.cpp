#include "UI/Shell/TopBar.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/RecordingStops.h"
#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirMark.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/NavButton.h"
#include "UI/Shell/StreamStatusPill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace palomir {

namespace {
constexpr int kBarSpacing = 18;
constexpr int kBarInset = 22;
constexpr int kBrandSpacing = 11;
constexpr int kMarkSize = 30;
constexpr qreal kProductNameTracking = 0.5;
constexpr int kNavSpacing = 4;
constexpr int kNavLeadingInset = 8;
constexpr int kMinimumGap = 12;
// `background` at 86 % over the window's gradient.
constexpr qreal kBarOpacity = 0.86;

const QString kNoControllerHelp = QStringLiteral(
    "Connect any game controller the system recognises. A broadcast panel's status is in Settings \u203A Control panel.");
} // namespace

TopBar::TopBar(AppState& state, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , gamepadPill_(new StatusPill(StatusPill::State::off, QString(), this))
    , streamPill_(new StreamStatusPill(state.streamEngine(), state.ndiOutput(), this))
    , cameraPill_(new StatusPill(StatusPill::State::off, QString(), this))
{
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kBarInset, 0, kBarInset, 0);
    row->setSpacing(kBarSpacing);
    row->addLayout(brand());
    row->addLayout(navigation());
    row->addItem(new QSpacerItem(kMinimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Only the camera pill shrinks (to its ellipsis) when the row runs short. A box layout takes
    // the shortfall from every shrinkable item alike, which would cut the stream pill's short
    // label down to nothing beside a long camera name; at the window's smallest width the camera
    // pill alone gives up enough.
    gamepadPill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    streamPill_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(gamepadPill_);
    row->addWidget(streamPill_);
    row->addWidget(cameraPill_);
    for (StateFacet* facet :
         std::initializer_list<StateFacet*> {&state.cameras(), &state.capture(), &state.surfaces(), &state.settings()})
        connect(facet, &StateFacet::changed, this, &TopBar::refresh);
    refresh();
}

QLayout* TopBar::brand()
{
    auto* brand = new QHBoxLayout;
    brand->setSpacing(kBrandSpacing);
    brand->addWidget(new PalomirMark(kMarkSize, Palette::accent(), this));
    auto* name = new QLabel(QStringLiteral("Palomir"), this);
    QFont font = Font::productName();
    font.setLetterSpacing(QFont::AbsoluteSpacing, kProductNameTracking);
    name->setFont(font);
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    brand->addWidget(name);
    return brand;
}

QLayout* TopBar::navigation()
{
    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(kNavSpacing);
    navigation->setContentsMargins(kNavLeadingInset, 0, 0, 0);
    for (auto tab : ContentTabs::allTabs) {
        auto* button = new NavButton(QString::fromUtf8(ContentTabs::title(tab)), this);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { state_.settings().tab.set(tab); });
        navigation->addWidget(button);
        navButtons_[tab] = button;
    }
    return navigation;
}

void TopBar::refresh()
{
    for (auto& [tab, button] : navButtons_)
        button->setActive(tab == state_.settings().tab.get());
    refreshGamepadPill();
    refreshCameraPill();
}

void TopBar::refreshGamepadPill()
{
    const auto& names = state_.surfaces().controllerNames.get();
    QStringList joined;
    for (const auto& name : names)
        joined << QString::fromStdString(name);
    gamepadPill_->setState(names.empty() ? StatusPill::State::off : StatusPill::State::on);
    gamepadPill_->setLabel(names.empty() ? QStringLiteral("No gamepad") : joined.join(QStringLiteral(", ")));
    const auto& action = state_.surfaces().lastControllerAction.get();
    // Controller names and actions come from outside the program: never markup.
    AccessibleText::setHelp(*gamepadPill_, action ? QString::fromStdString(*action) : kNoControllerHelp);
}

void TopBar::refreshCameraPill()
{
    // A recording that stopped by itself comes before a running one and the camera: the notice
    // under the bar gives its cause.
    const auto stops = RecordingStops::notices(state_);
    if (!stops.empty()) {
        cameraPill_->setState(StatusPill::State::warn);
        const std::string& first = stops.front();
        cameraPill_->setLabel(QString::fromStdString(first.substr(0, first.find(':'))));
        QStringList all;
        QStringList shown;
        for (const std::string& stop : stops) {
            all << QString::fromStdString(stop);
            shown << all.back().toHtmlEscaped();
        }
        cameraPill_->setToolTip(shown.join(QStringLiteral("<br>")));
        AccessibleText::setDescription(*cameraPill_, all.join(QLatin1Char('\n')));
        return;
    }
    AccessibleText::setHelp(*cameraPill_, QString());
    IsoRecordingControl& recording = state_.isoRecording();
    if (recording.isRecording()) {
        cameraPill_->setState(StatusPill::State::live);
        cameraPill_->setLabel(recording.isRecordingBySchedule() ? QStringLiteral("Recording (scheduled)")
                                                                : QStringLiteral("Recording"));
        return;
    }
    const auto camera = state_.cameraDriving().selectedCamera();
    // Never green while the camera says its picture does not come.
    const auto trouble = camera ? state_.channelStatus().cameraTrouble(camera->id) : std::nullopt;
    cameraPill_->setState(!camera ? StatusPill::State::off : trouble ? StatusPill::State::warn : StatusPill::State::on);
    cameraPill_->setLabel(camera ? QString::fromStdString(camera->name) : QStringLiteral("No camera"));
    // Sentences from the network are plain text.
    AccessibleText::setHelp(*cameraPill_, trouble ? QString::fromStdString(*trouble) : QString());
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor veil = Palette::background();
    veil.setAlphaF(kBarOpacity);
    painter.fillRect(rect(), veil);
}

} // namespace palomir
