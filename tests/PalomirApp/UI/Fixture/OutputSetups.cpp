#include "Fixture/OutputSetups.h"

#include "Core/AppState.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/ALSAAudioInputBackend.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/SwitcherSetups.h"
#include "PalomirMediaCore.h"
#include "TestSupport/ALSAUserConfig.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/AudioCard.h"
#include "UI/Streaming/NDIOutputCard.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/ProgramRecordingCard.h"
#include "UI/Streaming/StreamingView.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace palomir::test {

namespace {

// Seconds of sound a sounding device holds; it reads silence after them.
constexpr std::size_t kSoundFrames = 4 * 48000;
constexpr float kLevelStep = 0.05f;
constexpr auto kConfigTimeStep = std::chrono::seconds(1);

template <typename Card>
Card& outputCard(UIFixture& fixture)
{
    return *OutputSetups::page(fixture).cardColumn()->findChild<Card*>();
}

} // namespace

const OutputSetups::SoundDevice OutputSetups::kStereo {"palomir_desk", "Desk Stereo", 2};
const OutputSetups::SoundDevice OutputSetups::kStageBox {"palomir_stage", "Stage Box", 16};
const OutputSetups::SoundDevice OutputSetups::kCardSound {"palomir_card", "Simulated Card 1 Input 1", 2};

void OutputSetups::useSoundDevices(UIFixture& fixture, const std::vector<SoundDevice>& devices)
{
    writeSoundDevices(fixture, devices);
    fixture.environment().environment().makeAudioInput = [] { return std::make_unique<ALSAAudioInputBackend>(); };
}

void OutputSetups::writeSoundDevices(UIFixture& fixture, const std::vector<SoundDevice>& devices)
{
    const std::filesystem::path home = fixture.environment().home();
    const std::filesystem::path file = home / ".asoundrc";
    std::error_code none;
    const auto written = std::filesystem::last_write_time(file, none);
    std::ofstream(file, std::ios::trunc);
    ALSAUserConfig alsa(home);
    // What "Listen" plays goes to a file.
    alsa.setDefaultOutput(home / "listened.raw");
    for (const SoundDevice& device : devices) {
        std::optional<std::filesystem::path> samples;
        if (device.sounding) {
            samples = home / (device.pcm + ".raw");
            std::vector<float> frames(kSoundFrames * std::size_t(device.channels));
            for (std::size_t i = 0; i < frames.size(); ++i)
                frames[i] = kLevelStep * float(1 + i % std::size_t(device.channels) % 16);
            std::ofstream(*samples, std::ios::binary)
                .write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * sizeof(float)));
        }
        alsa.addCapture(device.pcm, device.name, device.channels, samples);
    }
    // ALSA reads its configuration again only when a file's time moved on, in whole seconds.
    if (!none)
        std::filesystem::last_write_time(
            file, std::max(std::filesystem::last_write_time(file), written + kConfigTimeStep));
}

void OutputSetups::useCaptureCards(UIFixture& fixture)
{
    simulateCaptureCards(fixture);
}

bool OutputSetups::showOnCaptureCards(UIFixture& fixture, QSize size)
{
    if (!assignCaptureCardChannels(fixture))
        return false;
    SwitcherSetups::show(fixture, size);
    if (!runEventsUntil([&] { return page(fixture).cardColumn() != nullptr; }, kSettleLimit))
        return false;
    fixture.state().switcherOperations().hotTakeToProgram(ProgramCompositor::Source::channel(0));
    return true;
}

StreamingView& OutputSetups::page(UIFixture& fixture)
{
    return SwitcherSetups::page(fixture);
}

AudioCard& OutputSetups::audioCard(UIFixture& fixture)
{
    return outputCard<AudioCard>(fixture);
}

ProgramRecordingCard& OutputSetups::recordingCard(UIFixture& fixture)
{
    return outputCard<ProgramRecordingCard>(fixture);
}

ProgramRecordButton& OutputSetups::recordButton(UIFixture& fixture)
{
    return *page(fixture).recordPlace().findChild<ProgramRecordButton*>();
}

NDIOutputCard& OutputSetups::ndiCard(UIFixture& fixture)
{
    return outputCard<NDIOutputCard>(fixture);
}

void OutputSetups::scrollToCards(UIFixture& fixture)
{
    QScrollArea* area = fixture.content().pageHost().scrollArea();
    QWidget* column = page(fixture).cardColumn();
    if (!area || !column)
        return;
    area->widget()->layout()->activate();
    const QPoint top = column->mapTo(area->widget(), QPoint(0, 0));
    area->verticalScrollBar()->setValue(top.y() - StreamingView::kSpacing);
}

void OutputSetups::ReceiverRelease::operator()(PalomirNDIReceiver* receiver) const
{
    palomirndi_receiver_release(receiver);
}

OutputSetups::Receiver OutputSetups::receiver(UIFixture& fixture)
{
    return Receiver(palomirndi_receiver_create(fixture.state().ndiOutput().sourceName().c_str(), nullptr));
}

} // namespace palomir::test
