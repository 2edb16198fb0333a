#pragma once

#include "Core/ContentTabs.h"

#include <QWidget>

#include <functional>

namespace palomir {

class AppState;
class ControlRailWidths;
class CredentialPromptPresenter;
class NetworkAddressNotice;
class Page;
class PageHost;
class RecordingStopNotice;
class TopBar;
class ShutDownNotice;
class UncleanEndNotice;
class UnreadableSettingsNotice;

// The main window's content: the top bar, a divider, the recording-stop, network-address and
// unreadable-settings notices while each is due, and the page of the selected tab, rebuilt on every change of tab. It lets the keyboard drive the
// selected camera (source "main") only while Home or Control is shown, and shows the camera sign-in
// sheet while the state asks for one. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT

public:
    using Tab = ContentTabs::Tab;
    // Makes the page of a tab; PageCatalogue::make in the application.
    using MakePage = std::function<Page*(Tab)>;

    static constexpr int kMaximumPageWidth = 1800;

    // `state` and `railWidths` must outlive the view.
    ContentView(AppState& state, ControlRailWidths& railWidths, QWidget* parent = nullptr);
    ContentView(AppState& state, MakePage makePage, QWidget* parent = nullptr);

    // Keyboard driving is for the pages with a camera to drive.
    static bool drivesKeyboard(Tab tab) { return tab == Tab::home || tab == Tab::control; }

    TopBar& topBar() { return *topBar_; }
    RecordingStopNotice& recordingStopNotice() { return *recordingStopNotice_; }
    NetworkAddressNotice& notice() { return *notice_; }
    UnreadableSettingsNotice& settingsNotice() { return *settingsNotice_; }
    UncleanEndNotice& uncleanEndNotice() { return *uncleanEndNotice_; }
    ShutDownNotice& shutDownNotice() { return *shutDownNotice_; }
    PageHost& pageHost() { return *pageHost_; }
    CredentialPromptPresenter& credentialPrompt() { return *credentialPrompt_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showTab(Tab tab);
    void followTab();
    void setKeyboardDriving();

    AppState& state_;
    MakePage makePage_;
    TopBar* topBar_;
    RecordingStopNotice* recordingStopNotice_;
    NetworkAddressNotice* notice_;
    UnreadableSettingsNotice* settingsNotice_;
    UncleanEndNotice* uncleanEndNotice_;
    ShutDownNotice* shutDownNotice_;
    PageHost* pageHost_;
    CredentialPromptPresenter* credentialPrompt_;
    Tab shownTab_;
    bool shownOnce_ = false;
};

} // namespace palomir
