#pragma once

#include "Scenes/Scene.h"

#include <QSize>
#include <QWidget>

#include <memory>

namespace palomir {
class DestinationSheet;
class DestinationsCard;
class StreamButton;
namespace test {
class NginxLivePeer;
class TestAppEnvironment;
} // namespace test
} // namespace palomir

namespace palomir::screens {

// The go-live button at the end of a header row and the destinations card under it, on the page
// background; optionally the destination sheet over them. The live moment streams for real, with
// the FFmpeg live kit, to the nginx the screens tests start (its folder compiled in).
class StreamingScene : public QWidget {
    Q_OBJECT
public:
    enum class Moment {
        // Three destinations going out: one live on nginx, one refused, one without a key.
        live,
        // The same three, none switched on.
        idle,
        // The sheet adding, on its first service.
        add,
        // The sheet editing a destination with a stored key.
        edit,
    };

    StreamingScene(Moment moment, const QSize& size);
    ~StreamingScene() override;

    static Scene entry(const QString& name, Moment moment);
    // Live: every destination shows its status and three seconds of frames have gone out. Else at once.
    bool ready() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showSheet();

    Moment moment_;
    std::unique_ptr<test::NginxLivePeer> nginx_;
    std::unique_ptr<test::TestAppEnvironment> environment_;
    StreamButton* button_ = nullptr;
    DestinationsCard* card_ = nullptr;
    DestinationSheet* sheet_ = nullptr;
    bool started_ = false;
};

} // namespace palomir::screens
