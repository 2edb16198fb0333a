// The quality picker on its own: given a level, an override and a rate, it shows them and reports
// only what the operator changes.
#include "UI/Design/Palette.h"
#include "UI/Shared/QualityPicker.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <optional>
#include <vector>

namespace palomir::test {
namespace {

// Every callback the picker makes is appended to writes_ in the order it arrives, so a test
// compares the whole sequence: a missing, extra or reordered report fails it.
class QualityPickerTest : public ::testing::Test {
protected:
    QualityPickerTest()
        : picker_({[this](RecordingQuality quality) { writes_.push_back(Write {quality, std::nullopt, false}); },
                   [this](std::optional<double> mbps) { writes_.push_back(Write {std::nullopt, mbps, true}); }})
    {
        picker_.show();
    }

    // One report from the picker. isOverride marks which callback ran, so an empty overrideMbps
    // can be told apart as a cleared override rather than a field the level callback leaves
    // unused.
    struct Write {
        std::optional<RecordingQuality> quality;
        std::optional<double> overrideMbps;
        bool isOverride;
        friend bool operator==(const Write&, const Write&) = default;
    };
    static Write level(RecordingQuality quality) { return {quality, std::nullopt, false}; }
    static Write mbps(std::optional<double> value) { return {std::nullopt, value, true}; }

    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the helper emits it
    // by hand. It does so even when the index stays the same, which is how picking the current
    // level again is simulated. A level missing from the list fails the assertion and returns from
    // this helper only, not from the calling test.
    void pickLevel(RecordingQuality quality)
    {
        const int index = picker_.levelPicker()->findData(int(quality.value()));
        ASSERT_GE(index, 0);
        picker_.levelPicker()->setCurrentIndex(index);
        emit picker_.levelPicker()->activated(index);
    }

    // Selecting everything first makes the typed text replace what the field shows instead of
    // adding to it. Return then ends the edit, which is when the picker accepts or refuses the
    // text.
    void type(const QString& text)
    {
        picker_.field()->setFocus();
        picker_.field()->selectAll();
        QTest::keyClicks(picker_.field(), text);
        QTest::keyClick(picker_.field(), Qt::Key_Return);
    }

    // Declared before picker_, so it exists before a callback can append to it and outlives the
    // picker that holds those callbacks.
    std::vector<Write> writes_;
    QualityPicker picker_;
};

// The slider counts hundredths of a megabit. 57'081'941 bit/s is 57.08 Mbit/s, so the slider
// stands at 5708 and the field rounds to 57. 250'000 bit/s is 0.25 Mbit/s, which is raised to 1
// and gives slider 100. With an override of 40 the rate passed beside it is ignored.
TEST_F(QualityPickerTest, ShowsTheOverrideElseTheRateWithinOneToAHundred)
{
    struct Case {
        const char* name;
        std::optional<double> overrideMbps;
        std::int64_t rate;
        int slider;
        QString field;
        QString label;
        QColor tone;
    };
    const QString automatic = QStringLiteral("At the incoming format");
    for (const Case& c : std::vector<Case> {
             {"below 1 Mbit/s", std::nullopt, 250'000, 100, "1", automatic, Palette::muted()},
             {"above 100 Mbit/s", std::nullopt, 180'000'000, 10'000, "100", automatic, Palette::muted()},
             {"delivery at 2160p50", std::nullopt, 57'081'941, 5708, "57", automatic, Palette::muted()},
             {"overridden", 40.0, 57'081'941, 4000, "40", "Custom", Palette::accent()},
         }) {
        SCOPED_TRACE(c.name);
        picker_.setValues(RecordingQuality::delivery, c.overrideMbps, c.rate);
        EXPECT_EQ(picker_.slider()->value(), c.slider);
        EXPECT_EQ(picker_.field()->text(), c.field);
        EXPECT_EQ(picker_.modeLabel()->text(), c.label);
        // The mode label keeps one colour in every case; only the unit label and the field take
        // the tone that tells automatic from custom.
        EXPECT_EQ(picker_.modeLabel()->palette().color(QPalette::WindowText), Palette::faint());
        EXPECT_EQ(picker_.unitLabel()->palette().color(QPalette::WindowText), c.tone);
        EXPECT_TRUE(picker_.field()->styleSheet().contains(c.tone.name())) << picker_.field()->styleSheet().toStdString();
    }
    // A QSlider signals a value set by code just as it does a drag, so the picker has to keep its
    // own updates in setValues from being reported as the operator's.
    EXPECT_TRUE(writes_.empty()) << "showing values writes nothing";
    EXPECT_EQ(picker_.levelPicker()->count(), 5);
    EXPECT_EQ(picker_.levelPicker()->itemText(4), "Maximum");
    EXPECT_EQ(picker_.levelPicker()->currentText(), "Full resolution");
    EXPECT_EQ(picker_.levelPicker()->toolTip(),
              "Enough for a finished piece that will be watched as it is, or lightly edited.");
}

TEST_F(QualityPickerTest, DraggingStoresWholeMegabitsAndOnlyOneToAHundredIsTyped)
{
    picker_.setValues(RecordingQuality::delivery, 40.0, 40'000'000);
    // 3760 is 37.6 Mbit/s and is stored as 38; 1250 is exactly 12.5 and goes up to 13. Each move
    // is reported without waiting for setValues to confirm the one before.
    picker_.slider()->setValue(3760);
    picker_.slider()->setValue(1250);
    EXPECT_EQ(writes_, (std::vector<Write> {mbps(38.0), mbps(13.0)}));

    writes_.clear();
    // Puts the picker back at 40 after the drags, so the refused texts start from a known
    // override.
    picker_.setValues(RecordingQuality::delivery, 40.0, 40'000'000);
    type("0");
    type("101");
    EXPECT_TRUE(writes_.empty()) << "refused text leaves the override alone";
    type("45");
    EXPECT_EQ(writes_, (std::vector<Write> {mbps(45.0)}));
    // The owner's answer to the accepted text comes back through setValues. Moving the focus off
    // the field afterwards must not bring back an older value.
    picker_.setValues(RecordingQuality::delivery, 45.0, 45'000'000);
    picker_.levelPicker()->setFocus();
    EXPECT_EQ(picker_.field()->text(), "45");
}

TEST_F(QualityPickerTest, OnlyAnotherLevelPickedHereClearsTheOverride)
{
    picker_.setValues(RecordingQuality::delivery, 40.0, 40'000'000);
    pickLevel(RecordingQuality::delivery);
    EXPECT_TRUE(writes_.empty()) << "the same level again changes nothing";

    // The order counts: the new level is reported first, then the empty override that clears the
    // 40.
    pickLevel(RecordingQuality::archive);
    EXPECT_EQ(writes_, (std::vector<Write> {level(RecordingQuality::archive), mbps(std::nullopt)}));

    // A level set elsewhere with an override (a recalled preset) keeps the override.
    writes_.clear();
    picker_.setValues(RecordingQuality::maximum, 40.0, 40'000'000);
    EXPECT_TRUE(writes_.empty());
    EXPECT_EQ(picker_.levelPicker()->currentText(), "Maximum");
    EXPECT_EQ(picker_.field()->text(), "40");
    EXPECT_EQ(picker_.modeLabel()->text(), "Custom");

    // Automatic: a new level has nothing to clear.
    picker_.setValues(RecordingQuality::maximum, std::nullopt, 50'000'000);
    pickLevel(RecordingQuality::social);
    EXPECT_EQ(writes_, (std::vector<Write> {level(RecordingQuality::social)}));
}

} // namespace
} // namespace palomir::test
