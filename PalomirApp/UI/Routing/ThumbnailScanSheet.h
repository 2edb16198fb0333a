#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;

namespace palomir {

class AppState;
class PalomirButton;

// The router input thumbnail scan, over the Routing page: while a scan runs its progress and
// "Stop"; otherwise the recording input it borrows, the capture window, why it cannot start, the
// last summary with a retry of the inputs that gave nothing, "Close" and "Start". The sheet stays
// open after a scan; Escape closes it only while "Close" is shown. Window-modal; main thread only.
class ThumbnailScanSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kPadding = 22;
    static constexpr int kSpacing = 14;
    static constexpr int kWindowSpacing = 6;
    static constexpr int kWindowRowSpacing = 10;
    static constexpr int kReadoutWidth = 40;
    // The capture window's slider counts half seconds.
    static constexpr int kFirstHalf = 2;
    static constexpr int kLastHalf = 10;

    ThumbnailScanSheet(AppState& state, QWidget* parent = nullptr);

    void refresh();

    QWidget* progressBlock() const { return progress_; }
    QWidget* settingsBlock() const { return settings_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* progressLine() const { return progressLine_; }
    QLabel* countsLine() const { return countsLine_; }
    PalomirButton* stopButton() const { return stop_; }
    QComboBox* channelPicker() const { return picker_; }
    QSlider* settleSlider() const { return slider_; }
    QLabel* settleReadout() const { return readout_; }
    QLabel* blockedLabel() const { return blocked_; }
    QLabel* summaryLabel() const { return summary_; }
    PalomirButton* retryButton() const { return retry_; }
    PalomirButton* closeButton() const { return close_; }
    PalomirButton* startButton() const { return start_; }

    // "%.1fs".
    static QString settleText(double seconds);

public slots:
    void reject() override;

private:
    QWidget* buildProgress();
    QWidget* buildSettings();
    void refreshProgress();
    void refreshSettings();
    void pickChannel(int index);
    void settleMoved(int halves);

    AppState& state_;
    QWidget* progress_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* progressLine_ = nullptr;
    QLabel* countsLine_ = nullptr;
    PalomirButton* stop_ = nullptr;
    QWidget* settings_ = nullptr;
    QComboBox* picker_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* blocked_ = nullptr;
    QLabel* summary_ = nullptr;
    PalomirButton* retry_ = nullptr;
    PalomirButton* close_ = nullptr;
    PalomirButton* start_ = nullptr;
};

} // namespace palomir
