#pragma once

#include "Fixture/UIFixture.h"
#include "Scenes/Scene.h"

#include <QSize>
#include <QWidget>

namespace palomir {
class MultiviewTile;
class MultiviewWindowView;
} // namespace palomir

namespace palomir::screens {

// The Multiview window's content over a real state, set up as one of the show's moments: no
// channel with a source; three capture-card inputs with tally, a live stream and the NDI output;
// eight inputs with an ISO take running. The inputs are the capture-card simulator's moving
// pictures, each with its frame number burnt in; the on-air tile must show its picture.
class MultiviewScene : public QWidget {
    Q_OBJECT
public:
    enum class Moment { empty, threeOnAir, eightRecording };

    MultiviewScene(Moment moment, const QSize& size);
    ~MultiviewScene() override;

    // The catalogue's entry for the moment.
    static Scene entry(const QString& name, Moment moment);

    // Every tile shows a picture (not a flat field) and every capture-card tile its meter.
    bool picturesShown() const;
    // The tile on air, none while the programme is no channel's.
    const MultiviewTile* onAirTile() const;

private:
    void setUp(Moment moment);

    test::UIFixture fixture_ {test::UIFixture::Clock::qt};
    MultiviewWindowView* view_ = nullptr;
};

} // namespace palomir::screens
