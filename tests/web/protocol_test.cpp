// The web view's protocol and its mirror of the controls, as plain functions.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "engine/controls.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "stats/chart.h"
#include "tests/support/doubles.h"
#include "web/mirror.h"
#include "web/page_layout.h"
#include "web/protocol.h"

namespace vardomir::web {
namespace {

// Parses text as JSON and returns its top-level object. Malformed text or a top level that is not
// an object gives an empty QJsonObject, so later lookups read default values instead of failing.
QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// ---- the mirror ---------------------------------------------------------

// The mirror built from the stream holds what the engine's model holds.
TEST(Mirror, BuiltFromTheUpdatesItEqualsTheEnginesControls)
{
    // An engine watched from its first update on.
    testing::RecordingObserver recorder;
    // Doubles supplies the platform and a working directory. Both files below are written before
    // the engine is built and started, so they are present when it first runs.
    testing::Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    // The cmd value holds a newline, so multi-line text travels through the recorded stream as
    // well.
    files::writeAll(d.dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "10.1.2.3", .cmd = "sv a\nsv b", .prefix = "Hi "}));
    Engine engine(d.platform, EngineOptions{d.dir.path()});
    // The observer is set before start(), so the recorder holds every update from the first one
    // on. Replaying only part of the stream could leave the mirror different from the model.
    engine.ui.setObserver(&recorder);
    engine.start();
    // Each call in the job is a separate source of updates: showing the form, a coloured log line,
    // a long record, a grid cell, a colour, a check, a spin value, and a statistics tick that
    // reads the stats.dat record written just before it.
    engine.run([&] {
        engine.shell.FormShow();
        engine.AddLog("red line", colors::red);
        // A 70-character record is held by the records pane as two lines, which the last check of
        // this test expects.
        engine.AddRecord(std::string(70, 'r'));
        engine.ui.setCell(ctl::tabelkaigi, 3, 1, "Bob");
        engine.ui.setColor(ctl::lproby, colors::teal);
        engine.ui.setChecked(ctl::restartuj, true);
        engine.ui.setValue(ctl::interwal, 99);
        files::writeAll(engine.file("stats.dat"), chart::encodeRecord({.count = 3, .time = 0.5}));
        engine.statistics.Timer1Timer();
    });

    // Replays every recorded update in order into an empty mirror. The result must then match the
    // engine's UiModel control by control.
    Mirror mirror;
    for (const UiUpdate& u : recorder.updates)
        applyUpdate(mirror, u);

    // Walks the page layout rather than the mirror. A control the mirror never received is still
    // compared, through the empty defaults below, against what the model reports.
    for (const PageControl& c : pageControls()) {
        // Layout entries without an id carry no state to compare.
        if (c.id.empty())
            continue;
        const MirrorControl* m = mirror.find(c.id);
        const UiModel& ui = engine.ui;
        switch (c.kind) {
        case PageControl::Kind::Label:
        case PageControl::Kind::Edit:
        case PageControl::Kind::Memo:
        case PageControl::Kind::Button:
            // A control missing from the mirror, or one with no text set, counts as the empty
            // string.
            EXPECT_EQ(m && m->text ? *m->text : std::string(), ui.text(c.id)) << c.id;
            break;
        case PageControl::Kind::Check:
            // A checked flag that was never set counts as false.
            EXPECT_EQ(m && m->checked && *m->checked, ui.checked(c.id)) << c.id;
            break;
        case PageControl::Kind::Spin:
            // A spin must have a value in the mirror. ASSERT returns from the test here, so the
            // dereference on the next line never sees an empty optional.
            ASSERT_TRUE(m && m->value) << c.id;
            EXPECT_EQ(*m->value, ui.value(c.id)) << c.id;
            break;
        case PageControl::Kind::Pane: {
            ASSERT_TRUE(m) << c.id;
            // Reduces each pane line to its text and RGB components, so both panes compare by
            // exactly those fields as vectors of pairs.
            const auto texts = [](const std::deque<PaneLine>& lines) {
                std::vector<std::pair<std::string, std::array<int, 3>>> out;
                for (const PaneLine& l : lines)
                    out.push_back({l.text, {l.color.r, l.color.g, l.color.b}});
                return out;
            };
            EXPECT_EQ(texts(m->lines), texts(ui.lines(c.id))) << c.id;
            break;
        }
        case PageControl::Kind::Grid:
            // Rows run from 0 through kGridPlayerRows inclusive, so row 0 and each player row are
            // all checked across every column.
            for (int row = 0; row <= kGridPlayerRows; ++row)
                for (int col = 0; col < kGridColumns; ++col) {
                    // The mirror's cell table may be shorter than the grid in rows or in columns.
                    // A cell beyond its size counts as empty.
                    const bool have =
                        m && static_cast<int>(m->cells.size()) > row && static_cast<int>(m->cells[row].size()) > col;
                    EXPECT_EQ(have ? m->cells[row][col] : std::string(), ui.cell(c.id, row, col)) << c.id;
                }
            break;
        case PageControl::Kind::Chart:
            ASSERT_TRUE(m && m->items) << c.id;
            // Chart items compare as whole vectors, in order.
            EXPECT_EQ(*m->items, ui.items(c.id));
            break;
        default:
            break;
        }
        // Colour is compared only for labels, and only when the mirror recorded one.
        if (m && m->color && c.kind == PageControl::Kind::Label) {
            EXPECT_EQ(*m->color, engine.ui.color(c.id)) << c.id;
        }
    }
    // The newest log line keeps the red passed to AddLog.
    EXPECT_EQ(mirror.find(ctl::log)->lines.back().color, colors::red);
    // Confirms the 70-character record arrived as two pane lines.
    EXPECT_EQ(mirror.find(ctl::records)->lines.size(), 2u) << "a long record is two lines";
}

TEST(Mirror, PanesKeepTheirNewestLinesAndClear)
{
    Mirror mirror;
    // kPaneLineLimit + 7 appends to one pane: the seven oldest, "0" through "6", are dropped. The
    // front is then "7" and the back is the last index, kPaneLineLimit + 6.
    for (std::size_t i = 0; i < kPaneLineLimit + 7; ++i)
        applyUpdate(mirror, {.kind = UiUpdate::Kind::Append, .control = "p", .text = std::to_string(i)});
    const auto& lines = mirror.find("p")->lines;
    ASSERT_EQ(lines.size(), kPaneLineLimit);
    EXPECT_EQ(lines.front().text, "7");
    EXPECT_EQ(lines.back().text, std::to_string(kPaneLineLimit + 6));
    // Clear leaves the control in the mirror with no lines, so find still returns it on the next
    // line.
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Clear, .control = "p"});
    EXPECT_TRUE(mirror.find("p")->lines.empty());
}

TEST(Mirror, CellsOutsideTheLargestGridAndFocusChangeNothing)
{
    Mirror mirror;
    // kMirrorGridRows is the first row the mirror does not keep, so it is the smallest
    // out-of-range row; -1 and the column kMirrorGridColumns test the other edges.
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Cell, .control = "g", .text = "x", .row = kMirrorGridRows});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Cell, .control = "g", .text = "x", .row = -1});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Cell, .control = "g", .text = "x", .column = kMirrorGridColumns});
    // The dereference relies on the out-of-range Cell updates still creating control g, just with
    // no cells.
    EXPECT_TRUE(mirror.find("g")->cells.empty());
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Focus, .control = "f"});
    // A Focus update creates no mirror entry at all.
    EXPECT_EQ(mirror.find("f"), nullptr);
}

// ---- page to server -------------------------------------------------------

TEST(ClientMessages, ActionsBecomeTheWindowsEvents)
{
    using E = UiEvent::Kind;
    // Expected event for one valid message. number carries checked as 0 or 1, a spin value or a
    // key code; items and text must come through unchanged.
    struct Case {
        const char* json;
        E kind;
        const char* control;
        int number;
        std::vector<std::string> items;
        const char* text;
    };
    // Among the accepted cases, "value":1.0 is taken as the whole number 1, and cmd text keeps \n,
    // \r\n and \t. Row 14 with column 5 is accepted for a select, which bounds the refused select
    // cases of the next test.
    const Case cases[] = {
        {R"({"type":"click","control":"Form1.Button1"})", E::Click, "Form1.Button1", 0, {}, ""},
        {R"({"type":"click","control":"Form1.Wykop1","items":["3","Bob","1.2.3.4"]})",
         E::Click,
         "Form1.Wykop1",
         0,
         {"3", "Bob", "1.2.3.4"},
         ""},
        {R"({"type":"checked","control":"Form2.panel","checked":false})", E::Checked, "Form2.panel", 0, {}, ""},
        {R"({"type":"checked","control":"Form1.chb","checked":true})", E::Checked, "Form1.chb", 1, {}, ""},
        {R"({"type":"value","control":"Form1.interwal","value":6000})", E::Value, "Form1.interwal", 6000, {}, ""},
        {R"({"type":"value","control":"Form2.tkv","value":1.0})", E::Value, "Form2.tkv", 1, {}, ""},
        {R"({"type":"text","control":"Form1.Edit2","text":"sv listmaps"})",
         E::Text,
         "Form1.Edit2",
         0,
         {},
         "sv listmaps"},
        {R"({"type":"text","control":"Form1.cmd","text":"a\nb\r\n\tc"})", E::Text, "Form1.cmd", 0, {}, "a\nb\r\n\tc"},
        {R"({"type":"key","control":"Form1.Edit1","key":13})", E::KeyDown, "Form1.Edit1", 13, {}, ""},
        {R"({"type":"select","control":"Form1.tabelkaconsp","row":14,"column":5,"items":["1","A","","","","x"]})",
         E::SelectCell,
         "Form1.tabelkaconsp",
         0,
         {"1", "A", "", "", "", "x"},
         ""},
    };
    // Each message must parse to a ClientMessage. On failure the input and the ProtocolError's
    // text are printed.
    for (const Case& c : cases) {
        auto parsed = parseClientMessage(c.json);
        ASSERT_TRUE(std::holds_alternative<ClientMessage>(parsed))
            << c.json << ": " << std::get<ProtocolError>(parsed).text;
        const UiEvent& e = std::get<ClientMessage>(parsed).event;
        EXPECT_EQ(e.kind, c.kind) << c.json;
        EXPECT_EQ(e.control, c.control) << c.json;
        // A select's number is not compared; its row and column are checked with the separate
        // message below.
        if (c.kind != E::SelectCell) {
            EXPECT_EQ(e.number, c.number) << c.json;
        }
        EXPECT_EQ(e.items, c.items) << c.json;
        EXPECT_EQ(e.text, c.text) << c.json;
    }
    // std::get throws if this message were refused, which fails the test. The seq of 7 is carried
    // beside the event, not inside it.
    const auto select = std::get<ClientMessage>(
        parseClientMessage(R"({"type":"select","control":"Form1.tabelkaigi","row":2,"column":1,"seq":7})"));
    EXPECT_EQ(select.event.row, 2);
    EXPECT_EQ(select.event.column, 1);
    EXPECT_EQ(select.seq, 7);
}

// Every refusal here carries one of four codes. not-json covers unparsable input or a top level
// that is not an object. too-large covers input over kMaxMessageBytes. wrong-type covers missing,
// ill-typed or out-of-range fields. unknown covers types, controls and events with no such action.
TEST(ClientMessages, EverythingElseIsRefusedWithItsReason)
{
    // Pairs raw input with the code it must be refused with. json is a std::string so the
    // oversized and the 40-character payloads can be built at run time.
    struct Case {
        std::string json;
        const char* code;
    };
    // With the accepted cases, this gives these bounds: interwal refuses 0, 6001, 2.5 and 1e300
    // but takes 6000; a select refuses row 0, row 15, column 6 and seven items; Edit2 text must be
    // one line; 40 characters is too long for Edit1; NUL and ESC are refused even in multi-line
    // cmd text. The oversized case is only spaces yet reports too-large, so size is judged before
    // parsing.
    const Case cases[] = {
        {"not json", "not-json"},
        {"[1,2]", "not-json"},
        {"", "not-json"},
        {std::string(kMaxMessageBytes + 1, ' '), "too-large"},
        {R"({"control":"Form1.Button1"})", "wrong-type"},
        {R"({"type":7})", "wrong-type"},
        {R"({"type":"explode"})", "unknown"},
        {R"({"type":"click","control":"Form1.Nothing"})", "unknown"},
        {R"({"type":"click"})", "wrong-type"},
        // Controls the windows never let the operator change, and events a
        // control does not send.
        {R"({"type":"click","control":"Form1"})", "unknown"},
        {R"({"type":"text","control":"Form1.nazwa","text":"x"})", "unknown"},
        {R"({"type":"text","control":"Form1.Memo1","text":"x"})", "unknown"},
        {R"({"type":"click","control":"Form1.Button8"})", "unknown"},
        {R"({"type":"click","control":"Form3.Button3"})", "unknown"},
        {R"({"type":"checked","control":"Form3.igi[0]","checked":true})", "unknown"},
        {R"({"type":"checked","control":"Form1.Button1","checked":true})", "unknown"},
        {R"({"type":"key","control":"Form1.cmd","key":13})", "unknown"},
        // Values of the wrong type or outside what the control takes.
        {R"({"type":"checked","control":"Form1.chb","checked":"yes"})", "wrong-type"},
        {R"({"type":"checked","control":"Form1.chb","checked":1})", "wrong-type"},
        {R"({"type":"value","control":"Form1.interwal","value":"5"})", "wrong-type"},
        {R"({"type":"value","control":"Form1.interwal","value":0})", "wrong-type"},
        {R"({"type":"value","control":"Form1.interwal","value":6001})", "wrong-type"},
        {R"({"type":"value","control":"Form1.interwal","value":2.5})", "wrong-type"},
        {R"({"type":"value","control":"Form1.interwal","value":1e300})", "wrong-type"},
        {R"({"type":"text","control":"Form1.Edit2","text":["a"]})", "wrong-type"},
        {R"({"type":"text","control":"Form1.Edit2","text":"sv a\nsv b"})", "wrong-type"},
        {R"({"type":"text","control":"Form1.Edit2","text":"a\u0000"})", "wrong-type"},
        {R"({"type":"text","control":"Form1.cmd","text":"a\u001b[2J"})", "wrong-type"},
        {R"({"type":"text","control":"Form1.Edit1","text":")" + std::string(40, 'a') + R"("})", "wrong-type"},
        {R"({"type":"key","control":"Form1.Edit2","key":27})", "wrong-type"},
        {R"({"type":"select","control":"Form1.tabelkaigi","row":0,"column":0})", "wrong-type"},
        {R"({"type":"select","control":"Form1.tabelkaigi","row":15,"column":0})", "wrong-type"},
        {R"({"type":"select","control":"Form1.tabelkaigi","row":1,"column":6})", "wrong-type"},
        {R"({"type":"select","control":"Form1.tabelkaigi","row":1,"column":0,"items":[1]})", "wrong-type"},
        {R"({"type":"select","control":"Form1.tabelkaigi","row":1,"column":0,"items":["1","2","3","4","5","6","7"]})",
         "wrong-type"},
        {R"({"type":"click","control":"Form1.Wykop1","items":["3","Bob"]})", "wrong-type"},
        {R"({"type":"click","control":"Form1.Wykop1","items":["3","B\nob","x"]})", "wrong-type"},
        {R"({"type":"click","control":"Form1.Button1","seq":-1})", "wrong-type"},
        {R"({"type":"click","control":"Form1.Button1","seq":"1"})", "wrong-type"},
        {R"({"type":"unban","target":"1.2.3.4; rm -rf /"})", "wrong-type"},
        {R"({"type":"unban"})", "wrong-type"},
        {R"({"type":"answer","id":0,"button":"ok"})", "wrong-type"},
        {R"({"type":"answer","id":1,"button":"maybe"})", "wrong-type"},
        {R"({"type":"answer","id":1,"button":"ok","values":[1]})", "wrong-type"},
        {R"({"type":"answer","id":1,"button":"ok","text":5})", "wrong-type"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseClientMessage(c.json);
        // The type is asserted before std::get, which would throw on the wrong alternative. Input
        // is cut to 120 characters because one case exceeds kMaxMessageBytes.
        ASSERT_TRUE(std::holds_alternative<ProtocolError>(parsed)) << c.json.substr(0, 120);
        EXPECT_EQ(std::get<ProtocolError>(parsed).code, c.code) << c.json.substr(0, 120);
    }
}

// answerFor checks an answer against the question it answers. The button must be one the question
// offers, an input's ok needs one-line text, and a form's ok needs exactly one value per field.
TEST(ClientMessages, AnswersFitTheirQuestion)
{
    // parseClientMessage sees only the string, so fitting the answer to its question is left to
    // answerFor, given q. The json must parse, or std::get throws.
    const auto answer = [](const Question& q, const char* json) {
        return answerFor(q, std::get<ClientMessage>(parseClientMessage(json)));
    };
    const Question yesNo = Question::message("Sure?", "Q", MessageIcon::Warning, MessageButtons::YesNo);
    EXPECT_TRUE(std::get<Answer>(answer(yesNo, R"({"type":"answer","id":1,"button":"yes"})")).yes());
    EXPECT_FALSE(std::get<Answer>(answer(yesNo, R"({"type":"answer","id":1,"button":"no"})")).yes());
    // A YesNo question refuses ok, and the Ok question below refuses yes.
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(answer(yesNo, R"({"type":"answer","id":1,"button":"ok"})")));
    const Question ok = Question::message("Help", "H", MessageIcon::Information, MessageButtons::Ok);
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(answer(ok, R"({"type":"answer","id":1,"button":"yes"})")));

    const Question input = Question::input("T", "Port", "26001", Echo::Normal);
    EXPECT_EQ(std::get<Answer>(answer(input, R"({"type":"answer","id":1,"button":"ok","text":"1"})")).text, "1");
    // Declining an input gives no text at all, not an empty string.
    EXPECT_EQ(std::get<Answer>(answer(input, R"({"type":"answer","id":1,"button":"no"})")).text, std::nullopt);
    // An ok without text is refused, and so is text holding a newline.
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(answer(input, R"({"type":"answer","id":1,"button":"ok"})")));
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(
        answer(input, R"({"type":"answer","id":1,"button":"ok","text":"a\nb"})")));

    // A secret answered with null keeps its value, which the page never saw.
    const Question form =
        Question::form("S", {{"Address", "1.2.3.4"}, {"Password", "pw", Echo::Hidden}, {"Key", "k", Echo::Hidden}});
    const Answer kept =
        std::get<Answer>(answer(form, R"({"type":"answer","id":1,"button":"ok","values":["5.6.7.8",null,"new"]})"));
    EXPECT_EQ(kept.values, (std::vector<std::string>{"5.6.7.8", "pw", "new"}));
    // All three values null is refused, though two of the three fields are hidden.
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(
        answer(form, R"({"type":"answer","id":1,"button":"ok","values":[null,null,null]})")));
    // Two values for three fields is refused.
    EXPECT_TRUE(std::holds_alternative<ProtocolError>(
        answer(form, R"({"type":"answer","id":1,"button":"ok","values":["a","b"]})")));
    // Declining a form gives no values at all.
    EXPECT_EQ(std::get<Answer>(answer(form, R"({"type":"answer","id":1,"button":"no"})")).values, std::nullopt);
}

// ---- server to page -------------------------------------------------------

TEST(ServerMessages, SecretsNeverLeaveAndPlayerTextIsShownAsText)
{
    // Serialises question id 4 as a form with one visible field and one hidden field.
    const QJsonObject q = json(
        questionMessage(4, Question::form("S", {{"Address", "1.2.3.4"}, {"Rcon password", "hunter2", Echo::Hidden}})));
    EXPECT_EQ(q["id"].toInt(), 4);
    EXPECT_EQ(q["kind"].toString(), "form");
    const QJsonArray fields = q["fields"].toArray();
    EXPECT_EQ(fields[0].toObject()["value"].toString(), "1.2.3.4");
    // The hidden field goes out with an empty value and a secret flag instead of its content.
    EXPECT_EQ(fields[1].toObject()["value"].toString(), "");
    EXPECT_TRUE(fields[1].toObject()["secret"].toBool());
    // Checked on the raw bytes: the hidden default of an input question appears nowhere in the
    // message.
    EXPECT_FALSE(questionMessage(4, Question::input("T", "P", "hunter2", Echo::Hidden)).contains("hunter2"));

    // A player's name with control characters: shown as their pictures.
    const QJsonObject u = json(updatesMessage(
        {{.kind = UiUpdate::Kind::Cell, .control = "Form1.tabelkaigi", .text = "Bo\x1b[2Jb\n", .row = 1},
         {.kind = UiUpdate::Kind::Text, .control = "Form1.cmd", .text = "sv a\nsv\tb\x07"},
         {.kind = UiUpdate::Kind::Append, .control = "Form1.records", .text = "\tsecond", .color = colors::blue},
         {.kind = UiUpdate::Kind::Focus, .control = "Form1.Edit1"}}));
    // Four updates go in and three come out, because Focus is not sent. In cell text, ESC and \n
    // become U+241B and U+240A from the Unicode Control Pictures block. In cmd text, \n and \t
    // pass through while BEL becomes U+2407. A records append keeps its leading tab, and its
    // colour goes out as lowercase #rrggbb.
    const QJsonArray list = u["list"].toArray();
    ASSERT_EQ(list.size(), 3) << "focus is not sent";
    EXPECT_EQ(list[0].toObject()["text"].toString(), QString::fromUtf8("Bo\u241b[2Jb\u240a"));
    EXPECT_EQ(list[1].toObject()["text"].toString(), QString::fromUtf8("sv a\nsv\tb\u2407"));
    EXPECT_EQ(list[2].toObject()["text"].toString(), "\tsecond");
    EXPECT_EQ(list[2].toObject()["color"].toString(), "#0000ff");
}

// The snapshot holds each control's mirrored state, the whole layout and the ban list passed in.
// Form1.Memo1 and Form3.igi[0] are in the mirror, yet the snapshot's controls object leaves them
// out.
TEST(ServerMessages, TheSnapshotHoldsTheLayoutAndTheStateSet)
{
    Mirror mirror;
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Text, .control = "Form1.Button1", .text = "Run the Server"});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Checked, .control = "Form2.panel", .number = 1});
    // A Cell update with no row or column lands at [0][0], as the cells check below reads.
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Cell, .control = "Form1.tabelkaigi", .text = "ID"});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Append, .control = "Form1.log", .text = "l", .color = colors::red});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Text, .control = "Form1.Memo1", .text = "never shown"});
    applyUpdate(mirror, {.kind = UiUpdate::Kind::Checked, .control = "Form3.igi[0]", .number = 1});
    const QJsonObject s = json(snapshotMessage(mirror, {"1.2.3.4"}));
    EXPECT_EQ(s["type"].toString(), "snapshot");
    const QJsonObject controls = s["controls"].toObject();
    EXPECT_EQ(controls["Form1.Button1"].toObject()["text"].toString(), "Run the Server");
    EXPECT_TRUE(controls["Form2.panel"].toObject()["checked"].toBool());
    EXPECT_EQ(controls["Form1.tabelkaigi"].toObject()["cells"].toArray()[0].toArray()[0].toString(), "ID");
    // A pane line goes out as a [text, colour] pair, so index 1 is the colour.
    EXPECT_EQ(controls["Form1.log"].toObject()["lines"].toArray()[0].toArray()[1].toString(), "#ff0000");
    EXPECT_FALSE(controls.contains("Form1.Memo1"));
    EXPECT_FALSE(controls.contains("Form3.igi[0]"));
    // The layout has one entry per pageControls() item, counting entries without an id.
    EXPECT_EQ(s["layout"].toArray().size(), static_cast<qsizetype>(pageControls().size()));
    EXPECT_EQ(s["bans"].toArray()[0].toString(), "1.2.3.4");
}

TEST(PageLayout, EveryControlOnceInItsWindowsSection)
{
    std::set<std::string> ids;
    for (const PageControl& c : pageControls()) {
        if (c.id.empty())
            continue;
        // insert returns false for a repeated id, so each id may appear once in the layout.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // The section is the id's text before the first dot, so "Form1.log" belongs to "Form1". An
        // id without a dot compares whole, since find gives npos and substr then takes everything.
        EXPECT_EQ(c.id.substr(0, c.id.find('.')), c.section) << c.id;
    }
}

TEST(Chart, OperationsBecomeSvgShapesAndEscapedText)
{
    // Encoded operations become an SVG. The "garbage" entry is not a valid operation and does not
    // stop the other three from being drawn.
    const std::vector<std::string> ops = {
        chart::encodeOp({.kind = chart::Op::Kind::Rectangle, .x1 = 0, .y1 = 0, .x2 = 857, .y2 = 409}),
        chart::encodeOp({.kind = chart::Op::Kind::Line, .x1 = 20, .y1 = -20, .x2 = 20, .y2 = 389}),
        chart::encodeOp({.kind = chart::Op::Kind::Text,
                         .x1 = 2,
                         .y1 = 5,
                         .x2 = 16,
                         .y2 = 20,
                         .x = 2,
                         .y = 5,
                         .text = "<b>&\"x\x01"}),
        "garbage",
    };
    const std::string svg = chartSvg(ops);
    // rfind(prefix, 0) == 0 is a starts-with test. The outer size, 857 by 409, matches the
    // Rectangle operation's corner.
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"857\" height=\"409\"", 0), 0u);
    // Shapes are offset by half a pixel. The rectangle 0,0 to 857,409 draws at 0.5,0.5 with width
    // 856 and height 408, that is x2-x1-1 and y2-y1-1. The line's -20 becomes -19.5.
    EXPECT_NE(svg.find("<rect x=\"0.5\" y=\"0.5\" width=\"856\" height=\"408\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<line x1=\"20.5\" y1=\"-19.5\" x2=\"20.5\" y2=\"389.5\""), std::string::npos) << svg;
    // The text's box 2,5 to 16,20 becomes a nested svg 14 wide and 15 high (x2-x1, y2-y1) with
    // overflow hidden, so the text is clipped to it.
    EXPECT_NE(svg.find("<svg x=\"2\" y=\"5\" width=\"14\" height=\"15\" overflow=\"hidden\">"), std::string::npos);
    // <, >, & and " become entities, and the control byte \x01 becomes U+2401.
    EXPECT_NE(svg.find(">&lt;b&gt;&amp;&quot;x\u2401</text>"), std::string::npos) << svg;
    // No raw markup from the text survives in the output.
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
}

TEST(Bans, TheTargetsOfBandTxtOnceEach)
{
    const std::string band = "/sbin/iptables -I INPUT -s 1.2.3.4 -j DROP\r\n"
                             "/sbin/iptables -I INPUT -s 10.0.0.0/24 -j DROP\r\n"
                             "garbage line\r\n"
                             "/sbin/iptables -I INPUT -s 1.2.3.4 -j DROP\r\n"
                             "/sbin/iptables -I INPUT -s 1.2.3.4;reboot -j DROP\r\n"
                             "/sbin/iptables -I INPUT -s\r\n";
    EXPECT_EQ(bannedTargets(band), (std::vector<std::string>{"1.2.3.4", "10.0.0.0/24"}));
    std::string many;
    // 1200 distinct targets 10.(i/256).(i%256).1. The last, i = 1199 = 4*256 + 175, is 10.4.175.1.
    for (int i = 0; i < 1200; ++i)
        many += "/sbin/iptables -I INPUT -s 10." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                ".1 -j DROP\r\n";
    const auto list = bannedTargets(many);
    // Only kMaxBans targets are kept, and the list ends with the newest line.
    ASSERT_EQ(list.size(), kMaxBans);
    EXPECT_EQ(list.back(), "10.4.175.1") << "the newest kept";
}

} // namespace
} // namespace vardomir::web
