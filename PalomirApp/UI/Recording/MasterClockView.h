#pragma once

#include <QString>
#include <QWidget>

namespace palomir {

// The transport bar's master clock: while recording a live dot with its glow, then the clock text
// in the timecode type (text colour while recording, muted otherwise), with the matching tooltip.
class MasterClockView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDot = 9;
    static constexpr qreal kGlowRadius = 5;
    static constexpr int kSpacing = 8;
    static constexpr const char* kRecordingTip = "How long recording has been running.";
    static constexpr const char* kIdleTip = "This computer's time of day. When you record, this counts up from zero.";

    explicit MasterClockView(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setRecording(bool recording);
    bool isRecording() const { return recording_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Room kept left of the dot for its glow.
    int dotArea() const;

    QString text_ = QStringLiteral("00:00:00:00");
    bool recording_ = false;
};

} // namespace palomir
