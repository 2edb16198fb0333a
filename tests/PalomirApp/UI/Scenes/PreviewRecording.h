#pragma once

#include <QWidget>

namespace palomir::screens {

// Two previews on the window background: one whose source records (red border) beside an idle one
// (thin separator border), each showing a colour-bar picture.
class PreviewRecording : public QWidget {
    Q_OBJECT
public:
    explicit PreviewRecording(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir::screens
