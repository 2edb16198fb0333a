/*
 * Types into a preset's name field and compares the text shown with the name kept in the
 * application state. Each keystroke writes a tidied name through to the state, while the field
 * keeps the raw text until Return makes it show the kept name.
 */
#include "UI/Control/PresetNameField.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Fixture/UIFixture.h"

#include <gtest/gtest.h>

#include <QTest>

namespace palomir {
namespace {

class PresetNameFieldTest : public testing::Test {
protected:
    void SetUp() override { camera = fixture.seedCameras(1).front().id; }

    // A preset without a name of its own answers with its number as text, such as "4".
    std::string stored(int preset) { return fixture.state().cameraDriving().presetName(camera, preset); }

    test::UIFixture fixture;
    std::optional<UUID> camera;
};

TEST_F(PresetNameFieldTest, TypingKeepsItsSpacesWhileTheTrimmedNameIsWrittenThrough)
{
    PresetNameField field(fixture.state(), camera, 4);
    EXPECT_EQ(field.text(), "4");
    field.clear();
    QTest::keyClicks(&field, "Wide ");
    // The trailing space is dropped only from the kept name. Trimming the field as well would turn
    // the typing below into "Wideleft".
    EXPECT_EQ(stored(4), "Wide");
    QTest::keyClicks(&field, "left ");
    EXPECT_EQ(field.text(), "Wide left ");
    EXPECT_EQ(stored(4), "Wide left");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "Wide left");
}

TEST_F(PresetNameFieldTest, BlankOrNumericNamesAreRemovedAndLongOnesCutToSixtyFour)
{
    struct Case {
        QString typed;
        std::string stored;
    };
    const Case cases[] {{"   ", "4"}, {"4", "4"}, {QString(80, 'x'), std::string(64, 'x')}};
    PresetNameField field(fixture.state(), camera, 4);
    for (const auto& c : cases) {
        // Starts each case from a real name, so a blank or numeric entry has something to remove,
        // and reads it into the field before typing.
        fixture.state().cameraDriving().setPresetName("Wide", camera, 4);
        field.readBack();
        field.clear();
        QTest::keyClicks(&field, c.typed);
        EXPECT_EQ(stored(4), c.stored) << c.typed.toStdString();
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text().toStdString(), c.stored) << c.typed.toStdString();
    }
}

} // namespace
} // namespace palomir
