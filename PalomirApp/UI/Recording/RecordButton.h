#pragma once

#include <QAbstractButton>

namespace palomir {

// The Recording page's main button: "record.circle" and the label in onAccent on the accent
// gradient, or, while recording, "stop.fill" and the label in white on `live`. The whole rounded
// rectangle takes clicks; pressed lowers the fill's brightness; disabled paints it at 0.35.
class RecordButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 96;
    static constexpr int kHorizontalPadding = 20;
    static constexpr int kVerticalPadding = 13;
    static constexpr int kSpacing = 7;
    static constexpr int kRadius = 11;
    static constexpr int kFontSize = 14;

    explicit RecordButton(QWidget* parent = nullptr);

    // Stop look and label; the look only, the caller picks the action.
    void setRecording(bool recording);
    bool isRecordingLook() const { return recording_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void draw(QPainter& painter) const;
    int symbolSize() const;

    bool recording_ = false;
};

} // namespace palomir
