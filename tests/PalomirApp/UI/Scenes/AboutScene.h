#pragma once

#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

namespace palomir::test {
class UIFixture;
}

namespace palomir::screens {

// The About page on the window background, as the page host pads it, over a state holding what a
// problem report reads. With a sheet, the report sheet lies over the dimmed page: `preview` with
// a note holding a password and the preview open on its Inputs section, `done` after a report
// written to a temporary Desktop. Nothing opens a mail program.
class AboutScene : public QWidget {
    Q_OBJECT
public:
    enum class Sheet { none, preview, done };

    AboutScene(const QSize& size, Sheet sheet);
    // The scene's one window.
    static std::vector<std::unique_ptr<QWidget>> windows(const QSize& size, Sheet sheet);
    ~AboutScene() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showSheet(Sheet sheet);

    // Declared first, so the windows' state and files outlive every child.
    std::unique_ptr<test::UIFixture> fixture_;
    QTemporaryDir folders_;
};

} // namespace palomir::screens
