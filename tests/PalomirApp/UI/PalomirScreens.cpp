// palomir_screens: builds a scene's windows and writes one PNG per window.
//   palomir_screens --scene NAME --size WxH --out DIR   (exit 1 when the scene's check finds a shot wrong)
//   palomir_screens --check FILE --size WxH      (exit 1 unless FILE is a WxH PNG of more than one colour)
// Under X11 each window is grabbed from the screen (QScreen::grabWindow), or the screen where it lies
// for a scene of something opened over it; offscreen with QWidget::grab.

#include "Fixture/UIFixture.h"
#include "Scenes/Scene.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/Style.h"
#include "UI/Design/Typography.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

using palomir::screens::Scene;

// How long the pictures of a scene may take, how long its views then have to put their first
// pictures on show, and how long painting settles after they arrive.
constexpr int kPictureWaitMs = 10000;
constexpr int kPreviewWaitMs = 3000;
constexpr int kSettleMs = 300;
constexpr int kExposeWaitMs = 5000;

int fail(const QString& message)
{
    std::fprintf(stderr, "palomir_screens: %s\n", qPrintable(message));
    return 1;
}

std::optional<QSize> parseSize(const QString& text)
{
    const QStringList parts = text.split('x');
    bool wide = false;
    bool high = false;
    if (parts.size() != 2)
        return std::nullopt;
    const QSize size(parts[0].toInt(&wide), parts[1].toInt(&high));
    if (!wide || !high || size.isEmpty())
        return std::nullopt;
    return size;
}

QString option(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    return (at >= 0 && at + 1 < arguments.size()) ? arguments[at + 1] : QString();
}

int check(const QString& file, const QSize& size)
{
    const QImage image(file);
    if (image.isNull())
        return fail(file + " is missing or not an image");
    if (image.size() != size)
        return fail(QStringLiteral("%1 is %2x%3, not %4x%5")
                        .arg(file)
                        .arg(image.width())
                        .arg(image.height())
                        .arg(size.width())
                        .arg(size.height()));
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return 0;
    return fail(file + " is one flat colour");
}

// A ready scene's views may still be black: a capture card's first picture is pulled on the view's
// own timer, converted on the preview pool and painted at the next refresh, which on a loaded
// machine can come well after. Some views stay empty on purpose (a camera that does not answer),
// so this wait is short.
bool previewsPainted(const std::vector<QWidget*>& windows)
{
    for (QWidget* window : windows)
        for (const auto* view : window->findChildren<palomir::PreviewView*>())
            if (view->isVisible() && view->framesPainted() == 0)
                return false;
    return true;
}

QImage grab(QWidget& window, bool screenRegion)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (screenRegion) {
            const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
            return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        }
        return window.screen()->grabWindow(window.winId()).toImage();
    }
    return window.grab().toImage();
}

int shoot(const Scene& scene, const QSize& size, const QString& folder)
{
    if (!QDir().mkpath(folder))
        return fail("cannot create " + folder);
    // The fixture goes last, after its windows.
    std::unique_ptr<palomir::test::UIFixture> fixture;
    std::vector<std::unique_ptr<QWidget>> built;
    std::vector<QWidget*> windows;
    if (scene.onFixture) {
        fixture = std::make_unique<palomir::test::UIFixture>();
        windows = scene.onFixture(*fixture, size);
    } else {
        built = scene.build(size);
        for (auto& window : built)
            windows.push_back(window.get());
    }
    for (QWidget* window : windows) {
        window->setFixedSize(size);
        window->move(0, 0);
        window->show();
        if (!QTest::qWaitForWindowExposed(window, kExposeWaitMs))
            return fail(window->windowTitle() + " was never exposed");
    }
    const QDeadlineTimer deadline(kPictureWaitMs);
    while (!scene.ready() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!scene.ready())
        std::fprintf(stderr, "palomir_screens: %s: pictures still missing, shooting anyway\n", qPrintable(scene.name));
    const QDeadlineTimer previewDeadline(kPreviewWaitMs);
    while (!previewsPainted(windows) && !previewDeadline.hasExpired())
        QTest::qWait(20);
    QTest::qWait(kSettleMs);
    for (size_t i = 0; i < windows.size(); ++i) {
        const QString suffix = i == 0 ? QString() : QStringLiteral("-%1").arg(i + 1);
        const QString file = QDir(folder).filePath(
            QStringLiteral("%1-%2x%3%4.png").arg(scene.name).arg(size.width()).arg(size.height()).arg(suffix));
        QFile::remove(file);
        // The windows lie on one another at the screen's corner, and the screen is what is grabbed:
        // the one shot comes to the top first.
        if (windows.size() > 1) {
            windows[i]->raise();
            QTest::qWait(kSettleMs);
        }
        const QImage shot = grab(*windows[i], scene.screenRegion);
        if (!shot.save(file))
            return fail("cannot write " + file);
        std::printf("%s\n", qPrintable(file));
        if (!scene.check)
            continue;
        if (const QString fault = scene.check(*windows[i], shot); !fault.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(file, fault));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Named as the application names itself, so the About page shows the build's own version.
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    QApplication::setApplicationVersion(QStringLiteral(PALOMIR_VERSION));
    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<QSize> size = parseSize(option(arguments, QStringLiteral("--size")));
    if (!size)
        return fail("--size WxH is required");
    if (const QString file = option(arguments, QStringLiteral("--check")); !file.isEmpty())
        return check(file, *size);

    const QString name = option(arguments, QStringLiteral("--scene"));
    const QString folder = option(arguments, QStringLiteral("--out"));
    if (name.isEmpty() || folder.isEmpty())
        return fail("usage: --scene NAME --size WxH --out DIR, or --check FILE --size WxH");
    palomir::Typography::registerInterIfNeeded();
    palomir::Style::apply(application);
    for (const Scene& scene : palomir::screens::sceneCatalogue()) {
        if (scene.name == name)
            return shoot(scene, *size, folder);
    }
    return fail("no scene named " + name);
}
