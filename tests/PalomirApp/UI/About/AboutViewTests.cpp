#include "ReportSetup.h"

#include "Fixture/UIFixture.h"
#include "UI/About/AboutView.h"

#include <QCoreApplication>
#include <QDate>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::DraftCatcher;
using test::ReportSetup;
using test::UIFixture;

QString labelText(const QWidget& view, const char* name)
{
    const auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

TEST(AboutView, VersionFallsBackToOnePointZero)
{
    const QString saved = QCoreApplication::applicationVersion();
    UIFixture fixture;
    QCoreApplication::setApplicationVersion(QString());
    AboutView empty(fixture.state());
    EXPECT_EQ(labelText(empty, "aboutVersion"), "Version 1.0");
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    AboutView named(fixture.state());
    EXPECT_EQ(labelText(named, "aboutVersion"), "Version 2.4.1");
    QCoreApplication::setApplicationVersion(saved);
}

TEST(AboutView, NoticeCarriesTheCurrentYearAndTheLinkOpensAMailDraft)
{
    UIFixture fixture;
    ReportSetup setup;
    DraftCatcher drafts;
    AboutView view(fixture.state(), setup.report());
    view.resize(UIFixture::kMainWindowSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.appear();
    EXPECT_EQ(labelText(view, "aboutRightsNotice"),
              QStringLiteral("© %1 Palomir. All rights reserved.").arg(QDate::currentDate().year()));

    auto* link = view.findChild<QLabel*>(QStringLiteral("aboutMailLink"));
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
    ASSERT_EQ(drafts.drafts().size(), 1u);
    EXPECT_EQ(drafts.drafts().front(), QUrl(QStringLiteral("mailto:support@palomir.app")));
}

} // namespace
} // namespace palomir
