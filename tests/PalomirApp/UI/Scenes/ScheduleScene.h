#pragma once

#include "Scenes/Scene.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <QSize>
#include <QWidget>

#include <memory>

namespace palomir {
class ScheduleCard;
class ScheduleSheet;
namespace test {
class UIFixture;
}
} // namespace palomir

namespace palomir::screens {

// The Recording page's schedules card on the page background, in the locale it runs under, with the week's three
// schedules seen at a fixed Monday morning; optionally the editor sheet over it. The scheduler's
// own checks never run, so nothing records.
class ScheduleScene : public QWidget {
    Q_OBJECT
public:
    enum class Moment {
        // The card alone.
        card,
        // Editing the Monday, Wednesday and Friday rehearsal.
        editing,
        // A new schedule turned to "Once" with every source off.
        onceWithoutSources,
    };

    ScheduleScene(Moment moment, const QSize& size);
    ~ScheduleScene() override;

    static Scene entry(const QString& name, Moment moment);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showSheet();
    void arrangeSheet();

    Moment moment_;
    std::unique_ptr<test::UIFixture> fixture_;
    ManualMainThreadScheduler ticks_;
    ScheduleCard* card_ = nullptr;
    ScheduleSheet* sheet_ = nullptr;
};

} // namespace palomir::screens
