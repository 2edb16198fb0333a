#pragma once

#include "Scenes/Scene.h"

#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QScrollArea;

namespace palomir {
class RecordingView;
namespace test {
class UIFixture;
}
} // namespace palomir

namespace palomir::screens {

// The Recording page scrolled, as the page host scrolls it, to its format and destination cards:
// two capture-card inputs of the simulator, and the format of one of the moments. The
// dialogs are drawn inside the window over a dimmed page.
class FormatScene : public QWidget {
    Q_OBJECT
public:
    enum class Moment {
        // Custom H.264 overridden to 40, two saved presets, audio per channel, little space left.
        custom,
        // The Social preset.
        social,
        // The custom moment with "Save preset" open.
        savePreset,
        // The custom moment asking to delete a saved preset.
        deletePreset,
    };

    FormatScene(Moment moment, const QSize& size);
    ~FormatScene() override;

    static Scene entry(const QString& name, Moment moment);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scrollToFormat();
    void showOverPage(QWidget* dialog);

    std::unique_ptr<test::UIFixture> fixture_;
    std::shared_ptr<std::atomic<std::int64_t>> freeBytes_;
    QScrollArea* scroll_ = nullptr;
    RecordingView* page_ = nullptr;
};

} // namespace palomir::screens
