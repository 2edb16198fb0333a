/*
 * Pins down the text protocol spoken by AWPanelMessage, from single command codes up to whole HTTP
 * requests and replies. The first tests check the building blocks alone: speed codes, command
 * parsing, acknowledgements, inquiry answers, request targets and query values. The request
 * handling tests then feed raw bytes through handling(), where those blocks combine into a body, a
 * command and trace lines. Most tests loop over a table and stream the input into the failure
 * message, so a broken row names itself. No state is shared between tests, so their order does not
 * matter.
 */
#include "PanelCommandPrinting.h"
#include "Panels/AW/AWPanelMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using palomir::AWPanelMessage;
using palomir::PTZAxis;
using Command = palomir::AWPanelCommand;

namespace {

// A code is exactly two characters that read as an integer from 1 to 99, mapped as (code - 50) /
// 49. So "75" gives 25/49, and both ends land exactly on -1 and 1. "+7" passes because a sign
// counts as one of the two characters: (7 - 50) / 49 = -43/49.
TEST(PanelVocabulary, SpeedCodesScaleAroundTheCentreAndRejectTheRest)
{
    // The expected speeds are written as quotients because EXPECT_EQ compares the doubles exactly;
    // a rounded decimal would fail.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"01", -1.0}, {"25", -25.0 / 49}, {"49", -1.0 / 49}, {"50", 0.0}, {"51", 1.0 / 49},
        {"75", 25.0 / 49}, {"99", 1.0}, {"+7", -43.0 / 49},
        {"00", std::nullopt}, {"100", std::nullopt}, {"7", std::nullopt}, {"", std::nullopt},
        {"-7", std::nullopt}, {"+-", std::nullopt}, {"5a", std::nullopt}, {" 5", std::nullopt},
    };
    for (const auto& [code, speed] : cases)
        EXPECT_EQ(AWPanelMessage::value(code), speed) << code;
}

TEST(PanelVocabulary, DecodesCommandsExactlyAsWritten)
{
    // Prefixes are case-sensitive and the leading "#" is required. Numbers for presets are signed
    // 64-bit, so the largest such value is accepted and a longer one gives no command instead of
    // wrapping. The D codes invert between functions: "#D11" turns auto focus on while "#D12"
    // turns it off, yet "#D30" is off and "#D31" on. In the last row the literal is split because
    // "\xA912" would be read as one long hex escape.
    const std::vector<std::pair<std::string, std::optional<Command>>> cases = {
        {"#PTS5050", Command::DrivePanTilt {0.0, 0.0}},
        {"#PTS0199", Command::DrivePanTilt {-1.0, 1.0}},
        {"#PTS0050", std::nullopt},  // an invalid pan code, and the single-axis rule is not tried
        {"#PTS50501", std::nullopt}, // eight characters: the "P" rule, whose rest is no speed code
        {"#P80", Command::Drive {PTZAxis::pan, 30.0 / 49}},
        {"#T01", Command::Drive {PTZAxis::tilt, -1.0}},
        {"#Z99", Command::Drive {PTZAxis::zoom, 1.0}},
        {"#F50", Command::Drive {PTZAxis::focus, 0.0}},
        {"#I75", Command::Drive {PTZAxis::iris, 25.0 / 49}},
        {"#P", std::nullopt}, {"#R", std::nullopt}, {"#D", std::nullopt}, {"#D1", std::nullopt},
        {"#R03", Command::RecallPreset {3}},
        {"#R-3", Command::RecallPreset {-3}},
        {"#R+12", Command::RecallPreset {12}},
        {"#R9223372036854775807", Command::RecallPreset {9223372036854775807}},
        {"#R123456789012345678901234567890", std::nullopt}, // does not fit 64 bits
        {"#R+-3", std::nullopt}, {"#R3 ", std::nullopt}, {"#Rx", std::nullopt},
        {"#M12", Command::StorePreset {12}},
        {"#D11", Command::AutoFocus {true}},
        {"#D12", Command::AutoFocus {false}},
        {"#D30", Command::AutoIris {false}},
        {"#D31", Command::AutoIris {true}},
        {"#D21", std::nullopt}, {"#D1x", std::nullopt},
        {"#O1", Command::PowerOn {true}},
        {"#O0", Command::PowerOn {false}},
        {"#O2", Command::PowerOn {false}},
        {"#p50", std::nullopt}, {"#", std::nullopt}, {"", std::nullopt}, {"P50", std::nullopt},
        {"#X12", std::nullopt}, {"#\xC3\xA9" "12", std::nullopt},
    };
    for (const auto& [text, command] : cases)
        EXPECT_EQ(AWPanelMessage::parse(text), command) << text;
}

// The acknowledgement is built from the text alone, without checking that it is a valid command:
// "#p50" does not parse but is still answered "p50". The "#" is dropped and only the first
// character is lowered, so "#PTS2550" becomes "pTS2550". Power is the exception, with "#O1"
// answered as "p1". Text without "#" comes back unchanged.
TEST(PanelVocabulary, AcknowledgesWithTheFirstLetterLowered)
{
    // The last row holds a two-byte UTF-8 capital at both ends: the first is lowered as a whole
    // character and the final one is kept, so lowering single ASCII bytes would not be enough.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#P80", "p80"}, {"#PTS2550", "pTS2550"}, {"#Z01", "z01"}, {"#R05", "r05"}, {"#M12", "m12"},
        {"#D11", "d11"}, {"#D30", "d30"}, {"#O1", "p1"}, {"#O0", "p0"}, {"XSF:1", "XSF:1"},
        {"#p50", "p50"}, {"#", ""}, {"", ""}, {"#\xC3\x89t\xC3\x89", "\xC3\xA9t\xC3\x89"},
    };
    for (const auto& [text, acknowledgement] : cases)
        EXPECT_EQ(AWPanelMessage::acknowledgement(text), acknowledgement) << text;
}

TEST(PanelVocabulary, InquiriesGetTheCamerasFixedAnswersAndTheLensFlags)
{
    const AWPanelMessage::CameraState allOn;
    // The fields are model, auto focus and auto iris, in that order. Only the focus flag differs
    // from the default state, so a row whose two answers differ depends on that flag.
    const AWPanelMessage::CameraState focusOff {std::string(AWPanelMessage::kReportedModel), false, true};
    struct Case {
        std::string text;
        std::optional<std::string> onAnswer;
        std::optional<std::string> focusOffAnswer;
    };
    // Several inquiries work with or without one leading "#", but "#QID" and "##O" do not. "#O1"
    // carries a value, which makes it a command and not an inquiry. "#D3" answers "d31" in both
    // columns because the iris flag is on in both states.
    const std::vector<Case> cases = {
        {"QID", "OID:AW-UE150", "OID:AW-UE150"}, {"QSV", "OSV:V03.20", "OSV:V03.20"},
        {"QAF", "OAF:1", "OAF:0"}, {"QBR", "OBR:0", "OBR:0"},
        {"#O", "p1", "p1"}, {"O", "p1", "p1"},
        {"#APC", "aPC80008000", "aPC80008000"}, {"APC", "aPC80008000", "aPC80008000"},
        {"#PTD", "pTD800080008000555", "pTD800080008000555"}, {"PTD", "pTD800080008000555", "pTD800080008000555"},
        {"#GZ", "gz555", "gz555"}, {"GF", "gf555", "gf555"}, {"#GI", "gi8000", "gi8000"},
        {"LPI", "lPI555555555", "lPI555555555"},
        {"#D1", "d11", "d10"}, {"D1", "d11", "d10"}, {"#D3", "d31", "d31"}, {"D6", "d60", "d60"},
        {"qid", std::nullopt, std::nullopt}, {"#QID", std::nullopt, std::nullopt},
        {"#O1", std::nullopt, std::nullopt}, {"##O", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
    };
    for (const auto& [text, onAnswer, focusOffAnswer] : cases) {
        EXPECT_EQ(AWPanelMessage::inquiryAnswer(text, allOn), onAnswer) << text;
        EXPECT_EQ(AWPanelMessage::inquiryAnswer(text, focusOff), focusOffAnswer) << text;
    }
}

TEST(PanelVocabulary, CameraDataPageCarriesModelAndFlags)
{
    const std::string allOn = AWPanelMessage::camdataBody(AWPanelMessage::CameraState {});
    EXPECT_EQ(allOn, "p1\r\nOID:AW-UE150\r\nCGI_TIME:0\r\nTITLE:AW-UE150\r\nd11\r\nd31\r\nd60\r\n");
    // The size counts the CRLF after each of the seven lines, including the last: 4 + 14 + 12 + 16
    // + 5 + 5 + 5 = 61.
    EXPECT_EQ(allOn.size(), 61u);
    // With iris off and focus on, only the d3 line may change, which shows that the two flags are
    // not swapped.
    const std::string irisOff = AWPanelMessage::camdataBody({std::string(AWPanelMessage::kReportedModel), true, false});
    EXPECT_NE(irisOff.find("\r\nd11\r\nd30\r\n"), std::string::npos);
}

// Runs of spaces count as one separator and the HTTP version may be missing, but the method must
// be in upper case and stand at the very start of the line.
TEST(PanelRequestText, TargetNeedsGetOrPostAndASecondWord)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"GET /cgi-bin/aw_ptz?cmd=%23O HTTP/1.1", "/cgi-bin/aw_ptz?cmd=%23O"},
        {"POST  /a   HTTP/1.0", "/a"},
        {"GET /a", "/a"},
        {"PUT /a HTTP/1.1", std::nullopt}, {"get /a HTTP/1.1", std::nullopt}, {"GET", std::nullopt},
        {"GET ", std::nullopt}, {"", std::nullopt}, {" GET\t/a", std::nullopt},
    };
    for (const auto& [line, target] : cases)
        EXPECT_EQ(AWPanelMessage::requestTarget(line), target) << line;
}

TEST(PanelRequestText, QueryValuesArePercentDecodedWhenTheyCanBe)
{
    struct Case {
        std::string name;
        std::string target;
        std::optional<std::string> value;
    };
    // The query starts at the first "?", so "/x?a=1?cmd=2" holds a single pair whose name is "a".
    // Pairs split at their first "=", which keeps "a=b" whole as a value. Names match by exact
    // case, and an empty name can match too. An empty value is a found value, distinct from no
    // match.
    const std::vector<Case> cases = {
        {"cmd", "/cgi-bin/aw_ptz?cmd=%23P80&res=1", "#P80"},
        {"res", "/x?cmd=%23P80&res=1", "1"},
        {"cmd", "/x?&&cmd=a+b&cmd=second", "a+b"},  // "+" is no space; the first match wins
        {"cmd", "/x?cmd", std::nullopt},            // no "=": skipped
        {"cmd", "/x?cmd=", ""},
        {"cmd", "/x?cmd=a=b", "a=b"},
        {"cmd", "/x?cmd=%2", "%2"},                 // invalid escapes keep the received text
        {"cmd", "/x?cmd=%zz1", "%zz1"},
        {"cmd", "/x?cmd=%FF", "%FF"},               // decodes to bytes that are not UTF-8
        {"cmd", "/x?cmd=%C3%A9", "\xC3\xA9"},
        {"cmd", "/x?cmd=%0D%0A", "\r\n"},
        {"cmd", "/x?CMD=1", std::nullopt},
        {"cmd", "/cmd=1", std::nullopt},
        {"cmd", "/x?a=1?cmd=2", std::nullopt},
        {"", "/x?=empty", "empty"},
    };
    for (const auto& [name, target, value] : cases)
        EXPECT_EQ(AWPanelMessage::queryValue(name, target), value) << name << " in " << target;
}

// Turns literal text into the byte vector that handling() takes. Converting to an unsigned byte
// keeps values such as 0xFF intact even where char is signed.
std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Camera data and session routes are chosen by path before any cmd value is looked at, which is
// why the camdata row ignores its QID. Other paths are not checked, so "/?cmd=" works as well.
// Only the first request line counts: a second request in the same buffer is ignored, and a
// leading blank line makes the request unparsable.
TEST(PanelRequestHandling, EveryRouteGivesItsBodyCommandAndTraceLines)
{
    const AWPanelMessage::CameraState camera;
    struct Case {
        std::string request;
        std::string body;
        std::optional<std::string> commandText;
        // Empty for an inquiry, which is answered without acting on the camera. Text that is
        // neither inquiry nor known command still yields an Unhandled command carrying that text,
        // even when it is empty.
        std::optional<Command> command;
        std::vector<std::string> trace; // after the raw line
    };
    const std::vector<Case> cases = {
        {"GET /cgi-bin/aw_ptz?cmd=%23P80&res=1 HTTP/1.1\r\n\r\n", "p80", "#P80", Command::Drive {PTZAxis::pan, 30.0 / 49},
         {"#P80 -> p80 (command)"}},
        {"GET /cgi-bin/aw_cam?cmd=QID&res=1 HTTP/1.1\r\n", "OID:AW-UE150", "QID", std::nullopt,
         {"QID -> OID:AW-UE150 (inquiry)"}},
        {"GET /cgi-bin/aw_cam?cmd=XSF:1 HTTP/1.1\r\n", "XSF:1", "XSF:1", Command::Unhandled {"XSF:1"},
         {"XSF:1 -> XSF:1 (unhandled)"}},
        {"POST /x?cmd= HTTP/1.1\r\n", "", "", Command::Unhandled {""}, {" ->  (unhandled)"}},
        {"GET /cgi-bin/aw_ptz?res=1 HTTP/1.1\r\n", "", std::nullopt, std::nullopt,
         {"no cmd= in target /cgi-bin/aw_ptz?res=1 -> empty reply"}},
        {"GET /cgi-bin/man_session HTTP/1.1\r\n", "Event session:3", std::nullopt, std::nullopt,
         {"man_session -> 200 Event session:3"}},
        {"GET /live/camdata.html?cmd=QID HTTP/1.1\r\n", AWPanelMessage::camdataBody(camera), std::nullopt, std::nullopt,
         {"camdata -> 200 \"p1\\r\\nOID:AW-UE150\\r\\nCGI_TIME:0\\r\\nTITLE:AW-UE150\\r\\nd11\\r\\nd31\\r\\nd60\\r\\n\""}},
        {"GET /?cmd=%23P80 HTTP/1.1\r\n\r\nGET /?cmd=%23T80 HTTP/1.1\r\n\r\n", "p80", "#P80",
         Command::Drive {PTZAxis::pan, 30.0 / 49}, {"#P80 -> p80 (command)"}},
        {"GET /?cmd=QID HTTP/1.1\nHost: x\n\n", "OID:AW-UE150", "QID", std::nullopt, {"QID -> OID:AW-UE150 (inquiry)"}},
        {"PUT /?cmd=%23P80 HTTP/1.1\r\n", "", std::nullopt, std::nullopt, {"could not parse a request line -> empty reply"}},
        {"\r\nGET /?cmd=%23P80 HTTP/1.1\r\n", "", std::nullopt, std::nullopt, {"could not parse a request line -> empty reply"}},
    };
    // The names bind by position, so reordering the fields of Case would silently mix up columns
    // of the same type.
    for (const auto& [request, body, commandText, command, trace] : cases) {
        // The 3 is the number reported by the man_session route as "Event session:3"; the last
        // argument turns tracing on.
        auto handled = AWPanelMessage::handling(bytes(request), camera, 3, true);
        EXPECT_EQ(handled.reply, AWPanelMessage::Handling::Reply::content) << request;
        EXPECT_EQ(handled.body, body) << request;
        EXPECT_EQ(handled.commandText, commandText) << request;
        EXPECT_EQ(handled.command, command) << request;
        // Must be an ASSERT, since begin() + 1 below is undefined on an empty vector. A failure
        // here ends the whole test, not just this row.
        ASSERT_FALSE(handled.trace.empty()) << request;
        EXPECT_EQ(std::vector<std::string>(handled.trace.begin() + 1, handled.trace.end()), trace) << request;
        EXPECT_TRUE(AWPanelMessage::handling(bytes(request), camera, 3, false).trace.empty());
    }
}

TEST(PanelRequestHandling, RawTraceQuotesTheRequestOrCountsBytesThatAreNotText)
{
    const AWPanelMessage::CameraState camera;
    auto text = AWPanelMessage::handling(bytes("GET /\"a\\b\"\t\x01 HTTP/1.1\r\n"), camera, 0, true);
    // In the raw string the backslashes are literal: quotes and backslashes gain a backslash, and
    // control characters appear as escapes, so the trace stays on one line.
    EXPECT_EQ(text.trace.front(), R"(raw: "GET /\"a\\b\"\t\x01 HTTP/1.1\r\n")");

    // Two invalid bytes make the whole request unreadable, although its target comes before them.
    // The count covers everything received: 17 bytes up to the last space, the 2 bad ones and
    // CRLF, 21 in total.
    auto binary = AWPanelMessage::handling(bytes("GET /?cmd=%23P80 \xFF\xFE\r\n"), camera, 0, true);
    EXPECT_EQ(binary.trace, (std::vector<std::string> {"raw: \"<21 non-UTF8 bytes>\"",
                                                       "could not parse a request line -> empty reply"}));
    EXPECT_EQ(binary.body, "");
    EXPECT_FALSE(binary.commandText);
}

// Here handling() only classifies the request. The target is passed on with its query intact, so
// the connect and port values remain available to whoever performs the registration.
TEST(PanelRequestHandling, EventRequestsAreLeftToTheRegistrationWithTheirTarget)
{
    auto handled = AWPanelMessage::handling(bytes("GET /cgi-bin/event?connect=start&my_port=31004 HTTP/1.1\r\n"),
                                           AWPanelMessage::CameraState {}, 0, false);
    EXPECT_EQ(handled.reply, AWPanelMessage::Handling::Reply::eventRegistration);
    EXPECT_EQ(handled.target, "/cgi-bin/event?connect=start&my_port=31004");
    EXPECT_FALSE(handled.commandText);
}

TEST(PanelRequestHandling, RepliesAreCompleteHTTPMessages)
{
    EXPECT_EQ(AWPanelMessage::contentReply("p1"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\np1");
    // One accented letter takes two bytes in UTF-8, so Content-Length must count bytes, not
    // characters, or the client would cut the body short.
    EXPECT_EQ(AWPanelMessage::contentReply("\xC3\xA9"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\n\xC3\xA9");
    EXPECT_EQ(AWPanelMessage::noContentReply(), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
}

} // namespace
