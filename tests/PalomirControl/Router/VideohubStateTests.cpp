/*
 * Feeds text blocks straight into the router state, without sockets, and checks the fields they
 * leave behind. The first line of a block picks what it changes: device details, labels or
 * routing. Blocks add to what earlier ones left, so several tests apply more than one to the same
 * state. Lines that do not parse are skipped and the rest of their block still counts.
 */
#include "Router/VideohubState.h"

#include <gtest/gtest.h>

using namespace palomir;

namespace {

// Builds the names a fresh device block gives its ports, numbered from 1 although the ports are
// indexed from 0.
std::vector<std::string> labels(int count, const std::string& prefix)
{
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i)
        result.push_back(prefix + std::to_string(i));
    return result;
}

} // namespace

TEST(VideohubState, DeviceBlockSetsNamesAndResetsLabelsOnlyWhenTheCountChanges)
{
    VideohubState state;
    // Keys match in either case and values lose the blanks around them. The last two lines, a key
    // without a value and a value without a key, must leave the 12 inputs alone.
    state.apply("VIDEOHUB DEVICE:\nModel Name: Router 12x12\nfriendly name:\tStudio \nVideo inputs: 12\nVideo outputs: 2\nVideo inputs:\n: 3");
    EXPECT_EQ(state.model, "Router 12x12");
    EXPECT_EQ(state.friendlyName, "Studio");
    EXPECT_EQ(state.inputs, labels(12, "Input "));
    EXPECT_EQ(state.outputs, labels(2, "Output "));

    state.inputs[0] = "Camera 1";
    state.apply("VIDEOHUB DEVICE:\nVideo inputs: 12");
    EXPECT_EQ(state.inputs[0], "Camera 1");
    // A new count replaces the whole list with default names, so Camera 1 is lost as well.
    state.apply("VIDEOHUB DEVICE:\nVideo inputs: 16");
    EXPECT_EQ(state.inputs, labels(16, "Input "));
    state.apply("VIDEOHUB DEVICE:\nVideo inputs: 0");
    EXPECT_TRUE(state.inputs.empty());
}

TEST(VideohubState, HostileCountsAndIndicesAreIgnored)
{
    VideohubState state;
    state.apply("VIDEOHUB DEVICE:\nVideo inputs: 99999999999\nVideo outputs: -3\nVideo inputs: 4097\nVideo inputs: 12x");
    EXPECT_TRUE(state.inputs.empty());
    EXPECT_TRUE(state.outputs.empty());
    state.apply("INPUT LABELS:\n99999999999 x\n4097 y\n-1 z\n99999999999999999999 w");
    EXPECT_TRUE(state.inputs.empty());
    state.apply("VIDEO OUTPUT ROUTING:\n99999999999 1\n1 -2\n5000 1");
    EXPECT_TRUE(state.routing.empty());
    // The highest index accepted is 4096, which makes a list of 4097 labels; 4097 was refused
    // above, both as an index and as a count.
    state.apply("INPUT LABELS:\n4096 last");
    EXPECT_EQ(state.inputs.size(), 4097u);
}

TEST(VideohubState, LabelLinesPadWithPortNamesAndKeepTheRestOfTheLine)
{
    VideohubState state;
    state.inputs = labels(16, "Input ");
    state.apply("input labels:\n20 Camera 4\n  5\n3  two  spaces \nx Label");
    ASSERT_EQ(state.inputs.size(), 21u);
    EXPECT_EQ(state.inputs[15], "Input 16");
    EXPECT_EQ(state.inputs[16], "Port 17");
    EXPECT_EQ(state.inputs[19], "Port 20");
    EXPECT_EQ(state.inputs[20], "Camera 4");
    EXPECT_EQ(state.inputs[5], "");
    EXPECT_EQ(state.inputs[3], " two  spaces ");
    EXPECT_EQ(state.inputLabel(20), "Camera 4");
    // Past the end of the list the name is made from the index, without growing the list.
    EXPECT_EQ(state.inputLabel(30), "Input 31");
    EXPECT_EQ(state.outputLabel(4), "Output 5");
}

TEST(VideohubState, RoutingLinesNeedExactlyTwoNumbers)
{
    VideohubState state;
    state.apply("VIDEO OUTPUT ROUTING:\n3  7\n4 7 a\n5 x\n0 1");
    EXPECT_EQ(state.routing, (std::map<std::int64_t, std::int64_t> {{0, 1}, {3, 7}}));
    // The title has to be the first line: a block that opens with an empty line changes nothing,
    // nor does a bare ACK, so two routes remain.
    state.apply("\nVIDEO OUTPUT ROUTING:\n9 9");
    state.apply("ACK");
    EXPECT_EQ(state.routing.size(), 2u);
}

TEST(VideohubState, LikelyRecordOutputsAreWholeRecWordsOrderedByNumber)
{
    VideohubState state;
    state.outputs = {"Cam 1", "REC 2", "ISO-REC 1", "Recorder 3", "rec3"};
    EXPECT_EQ(state.likelyRecordOutputs(), (std::vector<std::int64_t> {2, 1}));
    // None of these labels has a number, so they keep the order of their indices.
    state.outputs = {"REC", "x", "rec a", "REC b"};
    EXPECT_EQ(state.likelyRecordOutputs(), (std::vector<std::int64_t> {0, 2, 3}));
}

TEST(VideohubState, NumberIsTheLastDigitRun)
{
    EXPECT_EQ(VideohubState::number("Cam 12 b7"), 7);
    EXPECT_EQ(VideohubState::number("Cam"), std::nullopt);
    // A last run too large for the type gives no number.
    EXPECT_EQ(VideohubState::number("x 99999999999999999999"), std::nullopt);
}
