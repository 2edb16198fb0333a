#pragma once

#include <QWidget>

namespace palomir::screens {

// Every design component in every state on the window background, for the eye to judge.
class DesignGallery : public QWidget {
    Q_OBJECT
public:
    explicit DesignGallery(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir::screens
