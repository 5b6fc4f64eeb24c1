/*
 * Translates between the web page's JSON and the engine. Incoming text is checked against the page
 * layout table and against each question, and becomes a ClientMessage, an Answer or a
 * ProtocolError. Outgoing snapshots, updates, questions and the short notices are encoded as
 * compact JSON objects with a "type" field. Text shown on the page goes through pageText, which
 * keeps tabs, and newlines where lines are allowed, while printable handles the rest. The file
 * also draws the statistics chart's operations as SVG and caps the list of banned targets at
 * kMaxBans.
 */
#include "web/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "bans/firewall.h"
#include "engine/controls.h"
#include "engine/text.h"
#include "stats/chart.h"
#include "web/page_layout.h"

namespace vardomir::web {

namespace {

using K = PageControl::Kind;

QString qs(std::string_view text)
{
    // The length is passed explicitly, so the view need not end in a NUL.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Text of the page's control id, made safe to show.
QString shown(std::string_view control, std::string_view text)
{
    // Memo text keeps its newlines. Other controls, and ids the page lacks, are passed with lines
    // false.
    const PageControl* c = pageControl(control);
    return qs(pageText(text, c && c->kind == K::Memo));
}

QString colorText(Rgb c)
{
    // Eight bytes hold '#', six hex digits and the NUL: for example r 255, g 0, b 16 gives
    // "#ff0010".
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
    return QString::fromLatin1(buffer);
}

QJsonArray textArray(const std::vector<std::string>& items)
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(qs(pageText(item, false)));
    return array;
}

QByteArray encode(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const char* kindName(K kind)
{
    // These names become "kind" in the snapshot layout. The return after the switch covers a value
    // outside the enum.
    switch (kind) {
    case K::Label:
        return "label";
    case K::Button:
        return "button";
    case K::Check:
        return "check";
    case K::Spin:
        return "spin";
    case K::Edit:
        return "edit";
    case K::Memo:
        return "memo";
    case K::Pane:
        return "pane";
    case K::Grid:
        return "grid";
    case K::Menu:
        return "menu";
    case K::Chart:
        return "chart";
    case K::Copy:
        return "copy";
    }
    return "label";
}

ProtocolError wrongType(const std::string& what)
{
    return {"wrong-type", what};
}

// A character that a window's edit never holds.
bool controlChar(QChar c, bool lines)
{
    // A memo may hold LF, CR and tab, while a one-line edit refuses even tab. Any C0 or C1
    // control, DEL and U+2028 or U+2029 is refused. The check runs over UTF-16 units, so surrogate
    // halves pass.
    const char16_t u = c.unicode();
    if (lines && (u == '\n' || u == '\r' || u == '\t'))
        return false;
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

bool cleanText(const QString& text, bool lines)
{
    for (const QChar c : text)
        if (controlChar(c, lines))
            return false;
    return true;
}

// A whole number of the JSON value within [low, high].
std::optional<std::int64_t> wholeValue(const QJsonValue& v, double low, double high)
{
    // Qt holds every JSON number as a double. Non-numbers, NaN, infinities, fractions and values
    // outside the bounds are refused, so 3.0 gives 3 while 3.5 and "3" give nothing.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// An array of at most most strings, each at most longest characters,
// without control characters.
std::optional<std::vector<std::string>> stringList(const QJsonValue& v, qsizetype most, qsizetype longest)
{
    // Counts and lengths are in UTF-16 units, as QString::size counts them. A single bad item
    // fails the whole list, and an empty array gives an empty list.
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    if (array.size() > most)
        return std::nullopt;
    std::vector<std::string> list;
    for (const QJsonValue& item : array) {
        if (!item.isString() || item.toString().size() > longest || !cleanText(item.toString(), false))
            return std::nullopt;
        list.push_back(item.toString().toStdString());
    }
    return list;
}

std::variant<ClientMessage, ProtocolError> parseEvent(const QString& type, const QJsonObject& o, ClientMessage m)
{
    // Unknown type names are refused here, which leaves the final else below reachable only by
    // these same names.
    static const char* const kinds[] = {"click", "text", "checked", "value", "select", "key"};
    if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return type == QLatin1String(k); }))
        return ProtocolError{"unknown", "No such action: " + printable(type.toStdString())};
    const QJsonValue controlValue = o.value(QLatin1String("control"));
    if (!controlValue.isString())
        return wrongType("\"control\" is not a text");
    const std::string id = controlValue.toString().toStdString();
    const PageControl* c = pageControl(id);
    // A missing control and a control of the wrong kind get the same answer, so the page cannot
    // tell them apart.
    const auto unknown = [&]() -> std::variant<ClientMessage, ProtocolError> {
        return ProtocolError{"unknown", "The page cannot " + type.toStdString() + " " + printable(id)};
    };
    if (!c)
        return unknown();
    using E = UiEvent::Kind;
    UiEvent& e = m.event;
    e.control = id;
    if (type == QLatin1String("click")) {
        if (c->kind != K::Button && c->kind != K::Menu)
            return unknown();
        e.kind = E::Click;
        // A menu click may carry the row's three cells or an empty list. stringList caps the list
        // at three, and this check refuses one or two.
        if (c->kind == K::Menu && o.contains(QLatin1String("items"))) {
            auto items = stringList(o.value(QLatin1String("items")), 3, 1024);
            if (!items || (!items->empty() && items->size() != 3))
                return wrongType("\"items\" is not the row's id, name and address");
            e.items = std::move(*items);
        }
    } else if (type == QLatin1String("text")) {
        if (c->kind != K::Edit && c->kind != K::Memo)
            return unknown();
        const QJsonValue v = o.value(QLatin1String("text"));
        if (!v.isString())
            return wrongType("\"text\" is not a text");
        const QString text = v.toString();
        const bool lines = c->kind == K::Memo;
        // A memo is limited to kMaxMessageBytes UTF-16 units, an edit to its maxLength, or to
        // 32767 when that is 0. For Edit1 this means 39 characters pass and 40 are refused.
        const qsizetype longest =
            lines ? static_cast<qsizetype>(kMaxMessageBytes) : (c->maxLength > 0 ? c->maxLength : kEditMaxLength);
        if (text.size() > longest)
            return wrongType("The text is longer than the control takes");
        if (!cleanText(text, lines))
            return wrongType(lines ? "The text holds control characters"
                                   : "The text holds line breaks or control characters");
        e.kind = E::Text;
        e.text = text.toStdString();
    } else if (type == QLatin1String("checked")) {
        if (c->kind != K::Check)
            return unknown();
        const QJsonValue v = o.value(QLatin1String("checked"));
        if (!v.isBool())
            return wrongType("\"checked\" is not true or false");
        e.kind = E::Checked;
        e.number = v.toBool() ? 1 : 0;
    } else if (type == QLatin1String("value")) {
        if (c->kind != K::Spin)
            return unknown();
        // The bounds come from the table: for interwal, 1 and 6000 pass while 0 and 6001 are
        // refused.
        const auto v = wholeValue(o.value(QLatin1String("value")), c->minimum, c->maximum);
        if (!v)
            return wrongType("\"value\" is not a whole number from " + std::to_string(c->minimum) + " to " +
                             std::to_string(c->maximum));
        e.kind = E::Value;
        e.number = static_cast<int>(*v);
    } else if (type == QLatin1String("select")) {
        if (c->kind != K::Grid)
            return unknown();
        // Row 0 is the header, so only rows 1 to 14 can be selected, in columns 0 to 5.
        const auto row = wholeValue(o.value(QLatin1String("row")), 1, kGridPlayerRows);
        const auto column = wholeValue(o.value(QLatin1String("column")), 0, kGridColumns - 1);
        if (!row || !column)
            return wrongType("\"row\" or \"column\" is not a player row's cell");
        e.kind = E::SelectCell;
        e.row = static_cast<int>(*row);
        e.column = static_cast<int>(*column);
        // The optional items are the row as the page saw it, at most one string per column.
        if (o.contains(QLatin1String("items"))) {
            auto items = stringList(o.value(QLatin1String("items")), kGridColumns, 1024);
            if (!items)
                return wrongType("\"items\" is not the row's cells");
            e.items = std::move(*items);
        }
    } else if (type == QLatin1String("key")) {
        if (c->kind != K::Edit)
            return unknown();
        // With both bounds 13, wholeValue yields 13 or nothing, so any other key, or a missing
        // one, is refused.
        if (wholeValue(o.value(QLatin1String("key")), 13, 13) != 13)
            return wrongType("\"key\" is not 13 (Enter)");
        e.kind = E::KeyDown;
        e.number = 13;
    } else {
        return ProtocolError{"unknown", "No such action: " + printable(type.toStdString())};
    }
    return m;
}

std::variant<ClientMessage, ProtocolError> parseAnswer(const QJsonObject& o, ClientMessage m)
{
    m.type = ClientMessage::Type::Answer;
    // 9007199254740991 is 2^53-1, the largest integer a double holds exactly. Ids start at 1.
    const auto id = wholeValue(o.value(QLatin1String("id")), 1, 9007199254740991.0);
    if (!id)
        return wrongType("\"id\" is not a question's number");
    m.question = static_cast<std::uint64_t>(*id);
    // A non-string button reads as an empty string and so fails the check.
    const QString button = o.value(QLatin1String("button")).toString();
    if (button != QLatin1String("ok") && button != QLatin1String("yes") && button != QLatin1String("no"))
        return wrongType("\"button\" is not \"ok\", \"yes\" or \"no\"");
    m.button = button.toStdString();
    const QJsonValue text = o.value(QLatin1String("text"));
    // A missing or null text leaves m.text unset. Its characters are checked later, by answerFor.
    if (text.isString())
        m.text = text.toString().toStdString();
    else if (!text.isNull() && !text.isUndefined())
        return wrongType("\"text\" is not a text");
    const QJsonValue values = o.value(QLatin1String("values"));
    // At most 64 values are taken. A null is kept as nullopt, which answerFor accepts only for a
    // secret field and replaces with the field's own value.
    if (values.isArray()) {
        const QJsonArray array = values.toArray();
        if (array.size() > 64)
            return wrongType("\"values\" has too many fields");
        std::vector<std::optional<std::string>> list;
        for (const QJsonValue& v : array) {
            if (v.isString())
                list.emplace_back(v.toString().toStdString());
            else if (v.isNull())
                list.emplace_back(std::nullopt);
            else
                return wrongType("\"values\" holds something that is not a text");
        }
        m.values = std::move(list);
    } else if (!values.isNull() && !values.isUndefined()) {
        return wrongType("\"values\" is not a list");
    }
    return m;
}

// Text fields of answers: the fields of a window's dialogue hold one line.
bool answerTextOk(const std::string& text)
{
    // The check runs with lines false, so tabs and line breaks are refused as well.
    return cleanText(qs(text), false);
}

} // namespace

// Splits the text at tabs, and at newlines when lines is set, runs printable on each piece and
// puts each separator back unchanged, so printable never sees one. For example "a\tb" becomes
// printable("a"), a tab, then printable("b"). The loop runs to i == size so the last piece is
// flushed, and an empty text gives printable("").
std::string pageText(std::string_view text, bool lines)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const bool kept = !end && (text[i] == '\t' || (lines && text[i] == '\n'));
        if (!end && !kept)
            continue;
        out += printable(text.substr(start, i - start));
        if (kept)
            out += text[i];
        start = i + 1;
    }
    return out;
}

std::variant<ClientMessage, ProtocolError> parseClientMessage(std::string_view text)
{
    // Size is checked in bytes before any parsing.
    if (text.size() > kMaxMessageBytes)
        return ProtocolError{"too-large", "The message is larger than 64 KiB"};
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return ProtocolError{"not-json", "The message is not a JSON object"};
    const QJsonObject o = doc.object();
    const QJsonValue typeValue = o.value(QLatin1String("type"));
    if (!typeValue.isString())
        return wrongType("\"type\" is not a text");
    ClientMessage m;
    const QJsonValue seq = o.value(QLatin1String("seq"));
    // seq is optional, but when present it must be a whole number from 0 to 2^53-1.
    if (!seq.isUndefined()) {
        const auto n = wholeValue(seq, 0, 9007199254740991.0);
        if (!n)
            return wrongType("\"seq\" is not a whole number");
        m.seq = *n;
    }
    const QString type = typeValue.toString();
    // answer, unban and bans are handled here, and any other type is taken as an event name.
    if (type == QLatin1String("answer"))
        return parseAnswer(o, std::move(m));
    if (type == QLatin1String("unban")) {
        m.type = ClientMessage::Type::Unban;
        const QJsonValue target = o.value(QLatin1String("target"));
        if (!target.isString())
            return wrongType("\"target\" is not a text");
        m.target = target.toString().toStdString();
        if (!isBanTarget(m.target))
            return wrongType("\"target\" is not an address or range");
        return m;
    }
    if (type == QLatin1String("bans")) {
        m.type = ClientMessage::Type::Bans;
        return m;
    }
    // m already carries seq into the event.
    return parseEvent(type, o, std::move(m));
}

std::variant<Answer, ProtocolError> answerFor(const Question& q, const ClientMessage& m)
{
    // A Yes/No box refuses "ok" and reads any other allowed button as Yes unless it is "no". An OK
    // box takes only "ok".
    const bool no = m.button == "no";
    switch (q.kind) {
    case Question::Kind::Message:
        if (q.buttons == MessageButtons::YesNo) {
            if (m.button == "ok")
                return wrongType("The question is answered Yes or No");
            return Answer{.button = no ? MessageResult::No : MessageResult::Yes};
        }
        if (m.button != "ok")
            return wrongType("The box is answered OK");
        return Answer{.button = MessageResult::Ok};
    case Question::Kind::Input: {
        if (no)
            return Answer{.button = MessageResult::No};
        if (m.button != "ok")
            return wrongType("The input is answered OK or No");
        // A missing text is allowed only for a hidden input, which keeps its defaultText, since
        // the page was never sent that default. Any other input without text is refused.
        std::string text = m.text.value_or(q.echo == Echo::Hidden ? q.defaultText : std::string());
        if (!m.text && q.echo != Echo::Hidden)
            return wrongType("\"text\" is missing");
        if (text.size() > kMaxMessageBytes || !answerTextOk(text))
            return wrongType("The text holds line breaks or control characters");
        return Answer{.button = MessageResult::Ok, .text = std::move(text)};
    }
    case Question::Kind::Form: {
        if (no)
            return Answer{.button = MessageResult::No};
        if (m.button != "ok")
            return wrongType("The form is answered OK or No");
        // There must be exactly one value per field. A null is allowed only for a secret field,
        // which keeps its current value.
        if (!m.values || m.values->size() != q.fields.size())
            return wrongType("\"values\" does not have one value per field");
        std::vector<std::string> values;
        for (std::size_t i = 0; i < q.fields.size(); ++i) {
            const auto& v = (*m.values)[i];
            const bool secret = q.fields[i].echo == Echo::Hidden;
            if (!v && !secret)
                return wrongType("\"values\" holds null for a field that is not secret");
            std::string value = v.value_or(q.fields[i].value);
            if (!answerTextOk(value))
                return wrongType("A value holds line breaks or control characters");
            values.push_back(std::move(value));
        }
        return Answer{.button = MessageResult::Ok, .values = std::move(values)};
    }
    }
    // Reached only for a kind outside the enum.
    return wrongType("Unknown question");
}

bool pageShows(std::string_view control)
{
    using namespace ctl;
    // The window sections count as shown even though they have no table entry, so their own
    // updates reach the page.
    for (const auto form : {Form1, Form2, Form4, Form5, Form6})
        if (control == form)
            return true;
    return pageControl(control) != nullptr;
}

QByteArray snapshotMessage(const Mirror& mirror, const std::vector<std::string>& bans)
{
    QJsonArray layout;
    for (const PageControl& c : pageControls()) {
        QJsonObject o{{"id", qs(c.id)},
                      {"kind", QLatin1String(kindName(c.kind))},
                      {"section", qs(c.section)},
                      {"caption", qs(c.caption)}};
        if (c.kind == K::Spin) {
            o.insert("min", c.minimum);
            o.insert("max", c.maximum);
        }
        if (c.kind == K::Edit)
            o.insert("maxLength", c.maxLength > 0 ? c.maxLength : kEditMaxLength);
        if (!c.target.empty())
            o.insert("target", qs(c.target));
        if (c.group)
            o.insert("group", true);
        layout.append(o);
    }
    QJsonObject controls;
    for (const auto& [id, c] : mirror.controls) {
        // Mirror entries for controls the page lacks are left out, and only the fields an update
        // has set are sent.
        if (!pageShows(id))
            continue;
        QJsonObject state;
        if (c.text)
            state.insert("text", shown(id, *c.text));
        if (c.checked)
            state.insert("checked", *c.checked);
        if (c.value)
            state.insert("value", *c.value);
        if (c.color)
            state.insert("color", colorText(*c.color));
        if (c.enabled)
            state.insert("enabled", *c.enabled);
        if (c.visible)
            state.insert("visible", *c.visible);
        if (!c.cells.empty()) {
            QJsonArray rows;
            // Rows keep their own widths, and each cell goes through pageText as one line.
            for (const auto& row : c.cells)
                rows.append(textArray(row));
            state.insert("cells", rows);
        }
        if (!c.lines.empty()) {
            QJsonArray lines;
            for (const PaneLine& line : c.lines)
                lines.append(QJsonArray{qs(pageText(line.text, false)), colorText(line.color)});
            state.insert("lines", lines);
        }
        if (c.items)
            state.insert("items", id == ctl::img ? QJsonArray() : textArray(*c.items));
        if (c.data)
            state.insert("data", textArray(*c.data));
        controls.insert(qs(id), state);
    }
    QJsonArray banList;
    for (const auto& b : bans)
        banList.append(qs(b));
    return encode({{"type", "snapshot"}, {"layout", layout}, {"controls", controls}, {"bans", banList}});
}

QByteArray updatesMessage(const std::vector<UiUpdate>& updates)
{
    using UK = UiUpdate::Kind;
    QJsonArray list;
    // Updates keep their order. Focus and Metrics reach continue, which skips the append.
    for (const UiUpdate& u : updates) {
        QJsonObject o{{"control", qs(u.control)}};
        switch (u.kind) {
        case UK::Text:
            o.insert("kind", "text");
            // Text uses shown, so memos keep newlines, while cells and appended lines are always
            // one line.
            o.insert("text", shown(u.control, u.text));
            break;
        case UK::Checked:
            o.insert("kind", "checked");
            o.insert("checked", u.number != 0);
            break;
        case UK::Value:
            o.insert("kind", "value");
            o.insert("value", u.number);
            break;
        case UK::Color:
            o.insert("kind", "color");
            o.insert("color", colorText(u.color));
            break;
        case UK::Enabled:
            o.insert("kind", "enabled");
            o.insert("enabled", u.number != 0);
            break;
        case UK::Cell:
            o.insert("kind", "cell");
            o.insert("row", u.row);
            o.insert("column", u.column);
            o.insert("text", qs(pageText(u.text, false)));
            break;
        case UK::Append:
            o.insert("kind", "append");
            o.insert("text", qs(pageText(u.text, false)));
            o.insert("color", colorText(u.color));
            break;
        case UK::Clear:
            o.insert("kind", "clear");
            break;
        case UK::Visible:
            o.insert("kind", "visible");
            o.insert("visible", u.number != 0);
            break;
        case UK::Items:
            o.insert("kind", "items");
            // The chart's operations stay here: the page loads the drawing.
            o.insert("items", u.control == ctl::img ? QJsonArray() : textArray(u.items));
            break;
        case UK::Data:
            o.insert("kind", "data");
            o.insert("items", textArray(u.items));
            break;
        case UK::Focus:
        case UK::Metrics:
            continue;
        }
        list.append(o);
    }
    return encode({{"type", "updates"}, {"list", list}});
}

QByteArray questionMessage(std::uint64_t id, const Question& q)
{
    // Both arrays are indexed by enum value, so their order must follow the order of the icon enum
    // and of Question::Kind.
    static const char* const icons[] = {"none", "information", "warning", "error"};
    static const char* const kinds[] = {"message", "input", "form"};
    QJsonObject o{{"type", "question"},
                  {"id", static_cast<double>(id)},
                  {"kind", QLatin1String(kinds[static_cast<int>(q.kind)])},
                  {"title", qs(pageText(q.title, false))},
                  {"text", qs(pageText(q.text, true))},
                  {"icon", QLatin1String(icons[static_cast<int>(q.icon)])},
                  {"buttons", q.buttons == MessageButtons::YesNo ? "yesno" : "ok"}};
    if (q.kind == Question::Kind::Input) {
        const bool secret = q.echo == Echo::Hidden;
        // A secret input or field never sends its default or value to the page, and answerFor
        // takes it back from the question when the answer leaves it out.
        o.insert("default", secret ? QString() : qs(pageText(q.defaultText, false)));
        o.insert("secret", secret);
    }
    if (q.kind == Question::Kind::Form) {
        QJsonArray fields;
        for (const FormField& f : q.fields) {
            const bool secret = f.echo == Echo::Hidden;
            fields.append(QJsonObject{{"label", qs(pageText(f.label, false))},
                                      {"value", secret ? QString() : qs(pageText(f.value, false))},
                                      {"secret", secret}});
        }
        o.insert("fields", fields);
    }
    return encode(o);
}

QByteArray closedMessage(std::uint64_t id)
{
    // Tells the page that question id no longer waits for an answer.
    return encode({{"type", "closed"}, {"id", static_cast<double>(id)}});
}

QByteArray errorMessage(const ProtocolError& error)
{
    return encode({{"type", "error"}, {"code", qs(error.code)}, {"text", qs(pageText(error.text, false))}});
}

QByteArray failureMessage(const std::string& text)
{
    return encode({{"type", "failure"}, {"text", qs(pageText(text, true))}});
}

QByteArray clipboardMessage(const std::string& text)
{
    return encode({{"type", "clipboard"}, {"text", qs(pageText(text, true))}});
}

QByteArray ackMessage(std::int64_t seq)
{
    // Echoes the client's seq as a double, exact up to 2^53-1.
    return encode({{"type", "ack"}, {"seq", static_cast<double>(seq)}});
}

QByteArray bansMessage(const std::vector<std::string>& bans)
{
    QJsonArray list;
    for (const auto& b : bans)
        list.append(qs(b));
    return encode({{"type", "bans"}, {"list", list}});
}

namespace {

// Escapes the five XML special characters byte by byte, so UTF-8 sequences pass unchanged.
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string n(int v)
{
    return std::to_string(v);
}

// The middle of pixel v.
std::string half(int v)
{
    // Built as text: 4 gives "4.5", while -1 gives "-0.5" and -3 gives "-2.5", each v + 0.5.
    return v >= 0 ? std::to_string(v) + ".5" : "-" + std::to_string(-(v + 1)) + ".5";
}

} // namespace

std::string chartSvg(const std::vector<std::string>& ops)
{
    using chart::Op;
    // The root is the chart's size on a white background, with crispEdges so one-pixel strokes
    // stay sharp.
    const std::string w = n(chart::kWidth), h = n(chart::kHeight);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                      "\" viewBox=\"0 0 " + w + " " + h +
                      "\" shape-rendering=\"crispEdges\" font-family=\"Liberation Sans, Arimo, Arial, sans-serif\" "
                      "font-size=\"11px\">\n<rect width=\"" +
                      w + "\" height=\"" + h + "\" fill=\"#fff\"/>\n";
    for (const auto& text : ops) {
        // Ops that decodeOp does not accept are skipped.
        const auto op = chart::decodeOp(text);
        if (!op)
            continue;
        switch (op->kind) {
        case Op::Kind::Rectangle: {
            // Pixels l..r-1 and t..b-1: the outline's middle lies half a pixel in.
            const int l = std::min(op->x1, op->x2), r = std::max(op->x1, op->x2);
            const int t = std::min(op->y1, op->y2), b = std::max(op->y1, op->y2);
            // Zero width or height after ordering draws nothing.
            if (r <= l || b <= t)
                break;
            // For x1 10 and x2 20 this gives x 10.5 and width 9, so the stroke covers pixels 10 to
            // 19.
            svg += "<rect x=\"" + half(l) + "\" y=\"" + half(t) + "\" width=\"" + n(r - l - 1) + "\" height=\"" +
                   n(b - t - 1) + "\" fill=\"#fff\" stroke=\"#000\"/>\n";
            break;
        }
        case Op::Kind::Line:
            // Ends sit in pixel middles, so a one-pixel stroke covers whole pixels.
            svg += "<line x1=\"" + half(op->x1) + "\" y1=\"" + half(op->y1) + "\" x2=\"" + half(op->x2) + "\" y2=\"" +
                   half(op->y2) + "\" stroke=\"#000\"/>\n";
            break;
        case Op::Kind::Text: {
            // The text's box runs from x1,y1 to x2,y2, and boxes with no area are skipped. The
            // letters are placed relative to the inner svg, and the hanging baseline puts y at
            // their top.
            const int width = op->x2 - op->x1, height = op->y2 - op->y1;
            if (width <= 0 || height <= 0)
                break;
            // The clip rectangle filled white, the letters clipped to it.
            svg += "<svg x=\"" + n(op->x1) + "\" y=\"" + n(op->y1) + "\" width=\"" + n(width) + "\" height=\"" +
                   n(height) + "\" overflow=\"hidden\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
            // An empty text still draws its white box.
            if (!op->text.empty())
                svg += "<text x=\"" + n(op->x - op->x1) + "\" y=\"" + n(op->y - op->y1) +
                       "\" dominant-baseline=\"hanging\">" + xmlEscaped(printable(op->text)) + "</text>";
            svg += "</svg>\n";
            break;
        }
        }
    }
    svg += "</svg>\n";
    return svg;
}

std::vector<std::string> bannedTargets(std::string_view bandTxt)
{
    // The text is a bounded tail of the file, so every target of it is taken.
    std::vector<std::string> targets = bandEntries(bandTxt, bandTxt.size()).targets;
    // Keeps the last kMaxBans targets and drops those at the start of the list.
    if (targets.size() > kMaxBans)
        targets.erase(targets.begin(), targets.end() - static_cast<std::ptrdiff_t>(kMaxBans));
    return targets;
}

} // namespace vardomir::web
