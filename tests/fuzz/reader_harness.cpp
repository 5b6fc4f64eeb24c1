/*
 * Runs fuzz inputs through the program's readers and checks the promises each one makes; a failed
 * promise throws BrokenPromise. exerciseReaders uses the first byte modulo 12 to pick one of
 * twelve checks and hands on the rest of the input. Several checks read small numbers or
 * length-prefixed pieces off the front with Bytes and split the remainder at 0xFF bytes. Pure
 * readers are checked by round trips and shape rules. The engine checks share one EngineRig that
 * is kept across inputs, reset at the start of each and then checked for showable output.
 * seedInputs builds example inputs in the same layout.
 */
#include "tests/fuzz/reader_harness.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bans/address_book.h"
#include "bans/firewall.h"
#include "bans/foreign_filter.h"
#include "channel/rcon.h"
#include "engine/controls.h"
#include "engine/text.h"
#include "gamelog/censor.h"
#include "gamelog/kill_feed.h"
#include "gamelog/log_tailer.h"
#include "gamelog/player_commands.h"
#include "items/item_locator.h"
#include "items/weapon_script.h"
#include "platform/files.h"
#include "platform/http.h"
#include "roster/roster.h"
#include "roster/status_board.h"
#include "shell/settings_record.h"
#include "shell/shell.h"
#include "shell/tool_settings.h"
#include "stats/chart.h"
#include "stats/panel_listener.h"
#include "stats/web_report.h"
#include "supervision/monitor.h"
#include "tests/support/doubles.h"

namespace vardomir::fuzz {

namespace {

// Every check goes through here; the fuzz target catches BrokenPromise, prints its text and
// aborts, so libFuzzer reports a crash.
void promise(bool kept, const char* what)
{
    if (!kept)
        throw BrokenPromise(what);
}

// True for any C0 control byte or DEL; bytes from 0x80 up count as text here, so UTF-8 passes.
bool hasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Strict UTF-8 (shortest forms only, no surrogates, nothing beyond U+10FFFF)
// without Unicode's line breaks and C1 controls (U+0080 to U+009F, U+2028,
// U+2029) when lineSafe.
bool validUtf8(std::string_view text, bool lineSafe = false)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Continuation bytes after the lead byte, its payload, the least code point.
        const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        // Keeps the lead byte's payload bits: 0x3F >> 1 is 0x1F, five bits for a two-byte lead;
        // 0x0F keeps four bits and 0x07 three.
        char32_t cp = b & (0x3F >> extra);
        const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only code
        // points beyond U+10FFFF; a stray continuation byte (0x80 to 0xBF) also falls below 0xC2.
        if (b < 0xC2 || b > 0xF4)
            return false;
        // The lead needs extra bytes after it: with three bytes left and extra 3, size - i is 3,
        // not more than extra, so a cut sequence fails.
        if (text.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // E0 80 80 decodes to 0, under least 0x800, so an overlong form fails; ED A0 80 decodes to
        // U+D800, a surrogate.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Multibyte code points are at least 0x80 by now, so cp <= 0x9F rejects exactly the C1
        // range.
        if (lineSafe && (cp <= 0x9F || cp == 0x2028 || cp == 0x2029))
            return false;
        i += extra + 1;
    }
    return true;
}

// Text that is safe to show: what printable promises.
bool showable(std::string_view text)
{
    return !hasControl(text) && validUtf8(text, true);
}

// Reads little numbers off the front of an input.
struct Bytes {
    std::string_view rest;
    std::uint8_t byte()
    {
        if (rest.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::int32_t int32()
    {
        // Little-endian: bytes 01 00 00 80 give 0x80000001, which reads as a negative int32.
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= std::uint32_t{byte()} << (8 * k);
        return static_cast<std::int32_t>(v);
    }
    // A piece of at most 65535 bytes with its length in front.
    std::string_view piece()
    {
        // The length is two little-endian bytes, capped at what remains: a claimed 300 with 10
        // bytes left takes those 10.
        const std::size_t length = std::min<std::size_t>(byte() | (std::size_t{byte()} << 8), rest.size());
        const std::string_view p = rest.substr(0, length);
        rest.remove_prefix(length);
        return p;
    }
};

// Always returns at least one part (an empty one for empty text), and a trailing separator leaves
// an empty last part, so parts[0] is always there.
std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + separator.size());
    }
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    return split(text, std::string_view(&separator, 1));
}

// Decodes arbitrary bytes as a settings record, re-encodes it and decodes again; the size is fixed
// and the second decode must match the first.
void settingsRecord(std::string_view input)
{
    const auto decoded = decodeSettingsRecord(input);
    const std::string once = encodeSettingsRecord(decoded.record);
    promise(once.size() == kSettingsRecordSize, "a record is written whole");
    // Read back, the record is the same, except that the commands lose the
    // carriage return before a line feed on each round, and that commands
    // grown by their CR LF line ends may be cut.
    SettingsRecord first = decoded.record;
    SettingsRecord again = decodeSettingsRecord(once).record;
    const auto lineFeeds = static_cast<std::size_t>(std::count(first.cmd.begin(), first.cmd.end(), '\n'));
    // A command whose character count plus its line feeds stays under 4095 is compared with its
    // CRs removed; a longer one may have been cut, so its reread command is copied over and only
    // the other fields are compared.
    if (charCount(first.cmd) + lineFeeds < 4095) {
        std::erase(first.cmd, '\r');
        std::erase(again.cmd, '\r');
    } else {
        first.cmd = again.cmd;
    }
    promise(again == first, "a record reads back as it was written");
}

void toolSettings(std::string_view input)
{
    // Round trip through formatToolSettings; only the fields in the list below lose their CRs
    // before comparing, and every other field must match exactly.
    ToolSettings parsed = parseToolSettings(input);
    const ToolSettings again = parseToolSettings(formatToolSettings(parsed));
    // Saving drops the carriage returns inside a value; nothing else changes.
    for (std::string* value :
         {&parsed.LaunchCommand, &parsed.RankingAddress, &parsed.PanelAllowList, &parsed.CountryLookupAddress,
          &parsed.CountryLookupKey, &parsed.WebTimeLimit, &parsed.PanelPort})
        std::erase(*value, '\r');
    promise(again == parsed, "tool settings read back as written");
    // Each allowed panel address must be non-empty, with no blank, control byte, comma or
    // semicolon, so the list's separators never end up inside an entry.
    for (const auto& address : allowedPanelAddresses(input))
        promise(!address.empty() &&
                    std::none_of(address.begin(), address.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == ';'; }),
                "panel addresses are whole words");
}

// The same input is tried as a whole rcon reply and as a finger line.
void replyReaders(std::string_view input)
{
    const std::string text = rcon::replyText(input);
    promise(text.find('\0') == std::string::npos, "a reply text ends at its zero byte");
    const FingerLine line = readFingerLine(input);
    promise(line.idField.size() <= 4, "the id field is four characters at most");
    promise(showable(fingerAddress(input)), "a finger address is showable");
    // fingerAddress is checked on the raw input and on the text that readFingerLine gives.
    promise(showable(fingerAddress(line.text)), "a finger address is showable");
    (void)fingerId(line.idField);
    (void)fingerId(input);
}

void statusReaders(std::string_view input)
{
    Bytes in{input};
    // The first four bytes are the player count handed to readPlayerList; the rest is the status
    // text.
    const std::int32_t count = in.int32();
    const std::string_view text = in.rest;

    const auto fields = statusFields(text);
    // statusFields splits at backslashes, so no key or value holds one, and only the last field
    // may lack its closing backslash.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        promise(fields[i].key.find('\\') == std::string_view::npos, "keys hold no backslash");
        promise(fields[i].value.find('\\') == std::string_view::npos, "values hold no backslash");
        promise(fields[i].closed || i + 1 == fields.size(), "only the last value may be open");
    }
    for (const char* key : {"hostname", "numplayers", "score_t1", "player", "player_0", "frags_0", "team_1"}) {
        const std::string value = StatusValue(text, key);
        // Whatever the key, present or not, StatusValue returns under 100 characters and no
        // backslash.
        promise(value.size() < 100 && value.find('\\') == std::string::npos, "a value is read whole and short");
    }
    if (!fields.empty() && fields[0].key != "player") {
        const auto& f = fields[0];
        const std::string expected = f.closed && f.value.size() < 100 ? std::string(f.value) : std::string();
        promise(StatusValue(text, f.key) == expected, "the first field's key gives its value");
    }

    // Player keys are counted from the field after score_t1, or from the start when there is no
    // score_t1.
    std::size_t listStart = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == "score_t1") {
            listStart = i + 1;
            break;
        }
    const auto playerKeys =
        static_cast<std::size_t>(std::count_if(fields.begin() + static_cast<std::ptrdiff_t>(listStart), fields.end(),
                                               [](const StatusField& f) { return f.key.starts_with("player_"); }));
    const auto passes = readPlayerList(text, count);
    const auto limit = static_cast<std::size_t>(std::clamp(count, 0, kMaxPlayerPasses));
    // There is one pass per player_ key, but never more than count clamped to 0..kMaxPlayerPasses:
    // a count of -3 gives none, and a count of 5 with seven keys gives 5 (if kMaxPlayerPasses
    // allows).
    promise(passes.size() == std::min(limit, playerKeys), "one pass per player key, bounded");
    for (const auto& p : passes) {
        // The number must equal wholeNumber(id), also when the id is not a whole number.
        promise(p.number == wholeNumber(p.id), "the id's number is the id read as a whole number");
        for (const std::string* v : {&p.frags, &p.deaths, &p.ping, &p.team})
            promise(v->size() < 100 && v->find('\\') == std::string::npos, "a player's value is read whole and short");
        const std::string shown = shownName(p.name);
        // The shown name is a prefix of the name, at most 99 characters long.
        promise(charCount(shown) <= 99 && p.name.starts_with(shown), "a shown name is the name's beginning");
    }
}

void numbers(std::string_view input)
{
    Bytes in{input};
    const std::int32_t visits = in.int32();
    const std::int32_t previous = in.int32();
    const std::int32_t count = in.int32();
    // Summed in 64 bits so it cannot overflow: visits 3, previous 1, count 7 gives 9; a count not
    // above previous leaves visits at 3, and a huge sum stops at INT32_MAX.
    const std::int64_t sum = std::int64_t{visits} + std::int64_t{count} - previous;
    const std::int32_t expected =
        count > previous ? static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX)) : visits;
    promise(countVisits(visits, previous, count) == expected, "visits add every increase, saturated");

    const std::string_view text = in.rest;
    const auto whole = wholeNumber(text);
    // StrToIntDef must agree with wholeNumber whenever wholeNumber finds an int32; for any other
    // text it only has to return.
    if (whole && *whole >= INT32_MIN && *whole <= INT32_MAX)
        promise(StrToIntDef(text, 0) == *whole, "a whole number reads the same as an integer");
    (void)StrToIntDef(text, 0);
}

void textRules(std::string_view input)
{
    Bytes in{input};
    // The first byte is a character count n for leftChars and charsFrom; the rest is the text.
    const std::size_t n = in.byte();
    const std::string_view text = in.rest;

    const std::string shown = printable(text);
    promise(showable(shown), "printable gives showable text");
    promise(charCount(shown) == charCount(text), "printable keeps every character one character");
    // These together make printable total, idempotent and one character for one.
    promise(printable(shown) == shown, "printable changes printable text no more");
    if (showable(text))
        promise(shown == text, "printable leaves showable text alone");

    for (const auto& line : splitLines(text))
        promise(line.find('\n') == std::string::npos, "a line holds no line feed");
    const auto record = recordLines(text);
    // recordLines either keeps the text as one line or splits it once, the second part being the
    // rest with a tab put in front.
    promise(record.size() == 1 || (record.size() == 2 && record[1].starts_with('\t')), "a record breaks once");
    promise(record.size() == 1 ? record[0] == text : record[0] + record[1].substr(1) == text,
            "a record keeps all of its text");
    // charsFrom counts from 1, so leftChars(abcdef, 3) is abc and charsFrom(abcdef, 4) is def.
    promise(leftChars(text, n) + charsFrom(text, n + 1) == text, "left and rest make the whole");

    const std::string wire = toWireAscii(text);
    promise(std::all_of(wire.begin(), wire.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
            "the wire text is ASCII");
    // fromCodePage reads each byte as one character, so any bytes give UTF-8, and converting back
    // gives one byte per character, the input's length.
    const std::string utf8 = fromCodePage(text);
    promise(validUtf8(utf8), "a code page text becomes UTF-8");
    promise(toCodePage(utf8).size() == text.size(), "one byte per character back to the code page");
    (void)toCodePage(text);
    const std::string quoted = sanitizeQuoted(text);
    promise(quoted.find('"') == std::string::npos && !hasControl(quoted), "quoted text cannot leave its quotes");
    const std::string trimmed = Trim(text);
    // Trim must strip every byte up to space from both ends.
    promise(trimmed.empty() ||
                (static_cast<unsigned char>(trimmed.front()) > ' ' && static_cast<unsigned char>(trimmed.back()) > ' '),
            "trimmed text has no blank ends");
}

void crashList(std::string_view input)
{
    // Up to two tables separated by 0xFD, each cell ended by 0xFE; every six cells make a row and
    // leftover cells are dropped.
    const auto tables = split(input, '\xFD');
    TableRows igi{{}};
    TableRows consp{{}};
    std::size_t listed = 0;
    for (std::size_t t = 0; t < std::min<std::size_t>(tables.size(), 2); ++t) {
        const auto cells = split(tables[t], '\xFE');
        for (std::size_t c = 0; c + 6 <= cells.size(); c += 6) {
            std::vector<std::string> row(cells.begin() + static_cast<std::ptrdiff_t>(c),
                                         cells.begin() + static_cast<std::ptrdiff_t>(c + 6));
            // A row counts as a listed player when its second cell has more than one character:
            // the seed's Ann counts, X does not.
            listed += charCount(row[1]) > 1 ? 1 : 0;
            (t == 0 ? igi : consp).push_back(std::move(row));
        }
    }
    std::string text = crashListText("14:05:33", igi, consp);
    std::size_t lines = 0;
    // Removes each CR LF while counting them, so only other control bytes are left for the check
    // below.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; ++lines)
        text.erase(at, 2);
    // Two lines besides seven per listed player: the two-player seed needs 16.
    promise(lines == 2 + 7 * listed, "seven lines for each player listed");
    promise(showable(text), "the crash list holds no other control characters");
}

// The tailer hands over the same lines however the game's writes cut the
// file: the whole input read at once, and written in pieces that end after
// each 0xFF byte with a read after each piece.
void tailerPieces(std::string_view input)
{
    // One temporary folder for the whole run; each call overwrites the same file.
    static const testing::TempDir dir;
    const auto path = dir / "multiplayer.log";
    // Feeds each line to the checks, takes the position the reader gives as the new start, and
    // records only non-empty lines.
    const auto read = [&](LogPosition& at, std::vector<std::string>& texts) {
        readLogLines(
            path, at,
            [&](std::string_view text, LogPosition next) {
                promise(text.size() <= kLogLineLimit && text.find('\n') == std::string_view::npos,
                        "a line handed over is short and holds no line feed");
                // Every line must move the offset forward, so the reader cannot hand over the same
                // bytes twice.
                promise(next.offset > at.offset, "the reading goes on");
                at = next;
                if (!text.empty())
                    texts.emplace_back(text);
            },
            [] { return true; });
    };
    // Reference run: the whole input in the file at once.
    files::writeAll(path, input);
    LogPosition whole;
    std::vector<std::string> once;
    read(whole, once);

    // Second run: the file is emptied, then grown piece by piece with a read after each append;
    // each piece ends just after a 0xFF byte, so aa FF bb gives the pieces aa FF and bb.
    files::writeAll(path, "");
    LogPosition at;
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const auto cut = input.find('\xFF', from);
        const std::size_t end = cut == std::string_view::npos ? input.size() : cut + 1;
        files::append(path, input.substr(from, end - from));
        read(at, pieces);
        if (cut == std::string_view::npos)
            break;
        from = end;
    }
    // Both runs must give the same lines and stop at the same offset and cut-line state.
    promise(pieces == once && at.offset == whole.offset && at.inCutLine == whole.inCutLine,
            "the lines handed over do not depend on how the file was written");
}

// The game log's readers of one line, and the address book compaction: the
// input's parts between 0xFF bytes are a line and a second text. The whole
// input is a log written in pieces for the tailer.
void gameLogReaders(std::string_view input)
{
    // Everything before the first 0xFF is the line; the part after it, if any, is the second text.
    const auto parts = split(input, '\xFF');
    const std::string_view text = parts[0];
    const std::string_view other = parts.size() > 1 ? parts[1] : std::string_view();

    (void)offensive(text);
    std::string tail(text);
    (void)killRecord(other, tail);
    const std::string lower = LowerCase(text);
    // commandArgument looks for each key in the lowercased line; any argument found is at most 100
    // characters and already trimmed.
    for (const char* key : {"kick", "announce ", "skvalue ", "fban ", "ipban ", "funban ", "cmd "}) {
        if (const auto argument = commandArgument(lower, key))
            promise(charCount(*argument) <= 100 && Trim(*argument) == *argument,
                    "a command argument is short and trimmed");
    }
    // Firewall arguments for ban and for unban are checked only when the text is a ban target;
    // otherwise the break leaves at once.
    for (const bool ban : {true, false}) {
        if (!isBanTarget(text))
            break;
        for (const auto& argument : firewallCommand(text, ban))
            promise(!hasControl(argument), "a firewall argument holds no control character");
    }

    // The whole input, separators included, also goes through the tailer, whose cut points are
    // those same 0xFF bytes.
    tailerPieces(input);

    std::string book = compactAddressBook(text, other);
    std::set<std::string> lines;
    while (!book.empty()) {
        const auto end = book.find("\r\n");
        promise(end != std::string::npos, "every line of the address book ends with CR LF");
        const std::string line = book.substr(0, end);
        promise(!line.empty() && line.size() <= kAddressBookLineLimit, "address book lines are kept short");
        promise(line.find('\n') == std::string::npos, "an address book line holds no line feed");
        promise(lines.insert(line).second, "each address book line once");
        book.erase(0, end + 2);
    }
}

// An engine on doubles that answers the status query and "sv finger" with
// what the input gives.
struct EngineRig {
    testing::Rig rig;
    std::vector<std::string> status;
    std::vector<std::string> finger;

    EngineRig()
    {
        rig.serve([this](const std::string& d) -> std::vector<std::string> {
            if (d == "\\status\\")
                return status;
            if (d == "/sv finger")
                return finger;
            return {};
        });
    }

    // Every input starts from the same state.
    void reset(std::uint8_t flags)
    {
        Engine& e = *rig.engine;
        e.players.ResetPlayerSlots();
        e.status.PlayerCount = 0;
        e.status.VisitCount = 0;
        e.monitor.FailedPolls = 0;
        e.ui.clear(ctl::log);
        e.ui.clear(ctl::records);
        for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
            for (int row = 1; row <= ctl::kTeamTableRows; ++row)
                for (int c = 0; c < ctl::kTeamTableColumns; ++c)
                    e.ui.setCell(table, row, c, "");
        e.ui.setChecked(ctl::tk, flags & 1);
        e.ui.setChecked(ctl::puste, flags & 2);
        e.ui.setChecked(ctl::restartuj, flags & 4);
        e.ui.setChecked(ctl::plik, flags & 8);
        if (flags & 16)
            e.players.PlayerSlots[static_cast<std::size_t>(flags >> 5)].IsAdmin = true;
        rig.udp.sent.clear();
        rig.dialogs.errors.clear();
        rig.dialogs.shown.clear();
        rig.launcher.launched.clear();
        rig.launcher.folders.clear();
        rig.sleeper.sleeps.clear();
    }

    // The game log's start: two known players (Ann in slot 3, an admin when
    // asked, and Bob in slot 5), the options from flags, no files written yet.
    void resetGameLog(std::uint8_t flags)
    {
        Engine& e = *rig.engine;
        // A fresh server: what the interpreter learnt of the last one goes.
        ++e.server.Launches;
        e.tailer.resume();
        e.LogOffset = 0;
        e.gamelog.JoiningId = 0;
        e.players.PlayerSlots[3].Nick = "Ann";
        e.players.PlayerSlots[3].Address = "10.0.0.3";
        e.players.PlayerSlots[3].IsAdmin = flags & 1;
        e.players.PlayerSlots[5].Nick = "Bob";
        e.players.PlayerSlots[5].Address = "10.0.0.5";
        e.ui.setChecked(ctl::strangers, false);
        e.ui.setChecked(ctl::panel, flags & 2);
        e.ui.setChecked(ctl::witaj, flags & 4);
        e.ui.setChecked(ctl::wewy, flags & 8);
        e.ui.setChecked(ctl::baza, flags & 16);
        e.ui.setChecked(ctl::zrozm, flags & 32);
        e.ui.setChecked(ctl::cenzuruj, flags & 64);
        e.ui.setChecked(ctl::ranking, flags & 128);
        for (const char* file : {"records.txt", "staty.nie_tykac", "base_ip.txt", "band.txt"})
            std::filesystem::remove(rig.dir / file);
    }

    // The files the game log writes hold one line per CR LF and no other
    // control character (a tab between address and name in the address book).
    void checkGameLogFiles() const
    {
        // Once CR LFs are removed (and the address book's tabs), no control byte may remain, so no
        // stray CR, LF or other control got into a line.
        for (const char* file : {"records.txt", "staty.nie_tykac", "base_ip.txt", "band.txt"}) {
            std::string text = files::readAll(rig.dir / file).value_or("");
            for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
                text.erase(at, 2);
            if (std::string_view(file) == "base_ip.txt")
                std::erase(text, '\t');
            promise(!hasControl(text), "a game log file holds one line per CR LF");
        }
        for (const auto& line : rig.engine->ui.lines(ctl::records))
            promise(showable(std::string_view(line.text).substr(line.text.starts_with('\t') ? 1 : 0)),
                    "a records line is showable");
        // Combat records read back as they were written: a victim and one or
        // three fields each, none of which holds or touches a mark.
        const std::string combat = files::readAll(rig.dir / "staty.nie_tykac").value_or("");
        // Walks records up to each kKillEndMark; splitting a record at the dash separator must
        // give the victim with one or three fields.
        for (std::size_t from = 0; from < combat.size();) {
            const auto end = combat.find(kKillEndMark, from);
            promise(end != std::string::npos, "every combat record ends with its mark");
            const auto fields = split(std::string_view(combat).substr(from, end - from), "----------");
            promise(fields.size() == 2 || fields.size() == 4, "a combat record has its fields");
            for (const std::string_view field : fields)
                promise(recordField(field) == field, "no combat field holds or touches a mark");
            from = end + kKillEndMark.size();
        }
    }

    // What reaches the windows is showable: every log line of the input and
    // the labels and tables as the last poll left them.
    void check() const
    {
        const UiModel& ui = rig.engine->ui;
        for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
            for (int row = 1; row <= ctl::kTeamTableRows; ++row)
                for (int c = 0; c < ctl::kTeamTableColumns; ++c)
                    promise(showable(ui.cell(table, row, c)), "a table cell is showable");
        for (const auto label : {ctl::nazwa, ctl::graczel, ctl::mapa, ctl::uptime, ctl::czas, ctl::lodwiedziny})
            promise(showable(ui.text(label)), "a label is showable");
        for (const auto& line : ui.lines(ctl::log))
            promise(showable(line.text), "an event log line is showable");
        // VisitCount was set to zero by reset, so only this input's polls could move it.
        promise(rig.engine->status.VisitCount >= 0, "visits never fall below zero");
    }
};

EngineRig& engineRig()
{
    // One rig for the process; once its engine reports stopped, it is replaced, so later inputs
    // never run on a stopped engine.
    static auto made = std::make_unique<EngineRig>();
    if (made->rig.engine->stopped())
        made = std::make_unique<EngineRig>();
    return *made;
}

// Up to four polls parsed in a row: the input's parts between 0xFF bytes.
// A query value percent-encoded: unreserved characters and "%XX" only.
bool encodedQueryValue(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '%') {
            // A % needs two hex digits after it: %4 at the end fails because i + 2 reaches the
            // size, while %41 passes.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
        } else if (!(std::isalnum(b) || b == '-' || b == '.' || b == '_' || b == '~')) {
            return false;
        }
    }
    return true;
}

// The readers of the executable, the weapon script, the reports, the chart and
// the admin-panel service. The second byte picks one.
void outsideReaders(std::string_view input)
{
    // Empty input picks nothing.
    if (input.empty())
        return;
    const auto pick = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    // The byte after the reader byte, modulo 6, picks one of six readers.
    switch (pick % 6) {
    case 0: {
        // The item locator finds the same message and load whatever the size
        // of its reads (8192 bytes: the longest input, read at once).
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        std::uint64_t offset = 0;
        std::uint32_t global = 0;
        for (const std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{8192}}) {
            items::MemoryByteSource first(bytes);
            const std::uint64_t at = items::FindItemMessageOffset(first, buffer);
            items::MemoryByteSource second(bytes);
            const std::uint32_t found = items::FindCounterReference(second, at, buffer);
            // The one-byte buffer's result is the reference; every larger buffer must give the
            // same offset and counter.
            if (buffer == 1) {
                offset = at;
                global = found;
            }
            promise(at == offset && found == global, "the item locator does not depend on its buffer");
        }
        // Unless the offset is 0, the 21 bytes from it lie inside the input.
        promise(offset == 0 || offset + 21 <= input.size(), "the item message lies inside the file");
        break;
    }
    case 1: {
        // The weapon script: one CR LF line per template line, each weapon's
        // line where the template reaches it.
        items::WeaponFlags flags;
        // Fixed flags (even rows for igi, every third row for consp) let the expected line of each
        // row be rebuilt with the same rule below.
        for (int row = 0; row < items::kWeaponCount; ++row) {
            flags.igi[static_cast<std::size_t>(row)] = row % 2 == 0;
            flags.consp[static_cast<std::size_t>(row)] = row % 3 == 0;
        }
        const std::string script = items::weaponScript(input, flags);
        promise(script.size() >= 2 && script.ends_with("\r\n"), "the weapon script ends with a line end");
        // Bytes 0x7C and 0x7F unscramble to a line feed and a carriage return
        // inside a line; without them each CR LF ends one template line.
        std::vector<std::string_view> written;
        const bool plainLines = input.find_first_of("\x7C\x7F") == std::string_view::npos;
        for (std::string_view rest = script; plainLines && !rest.empty();) {
            const auto end = rest.find("\r\n");
            promise(end != std::string_view::npos, "every line of the weapon script ends with CR LF");
            written.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 2);
        }
        for (int row = 0; row < items::kWeaponCount; ++row) {
            const auto line = static_cast<std::size_t>(items::kWeapons.at(static_cast<std::size_t>(row)).line);
            // A weapon's 1-based line is checked only when the script has that many lines.
            if (line <= written.size())
                promise(written[line - 1] == items::replacementLine(row, row % 2 == 0, row % 3 == 0),
                        "every weapon has its line");
        }
        const items::TemplateBuild built = items::makeTemplate(input);
        // A template with problems must come with an empty conf.
        promise(built.conf.empty() || built.problems.empty(), "a template is made only from a good script");
        break;
    }
    case 2: {
        // The country filter: the request names the address and key as query
        // values; the list of strangers.dat holds no line break.
        const auto parts = split(input, '\xFF');
        const std::string_view address = parts[0];
        const std::string_view key = parts.size() > 1 ? parts[1] : std::string_view();
        const std::string url = countryLookupUrl("http://127.0.0.1/", address, key);
        const auto keyAt = url.find("&key=");
        promise(url.starts_with("http://127.0.0.1/?ip=") && keyAt != std::string::npos &&
                    encodedQueryValue(std::string_view(url).substr(21, keyAt - 21)) &&
                    encodedQueryValue(std::string_view(url).substr(keyAt + 5)),
                "the lookup's values are encoded");
        const auto lines = strangersLines(input);
        // Any line strangersLines gives must have no CR or LF, and its first line must count as an
        // allowed country of the list.
        for (const auto& line : lines)
            promise(line.find_first_of("\r\n") == std::string::npos, "a strangers line holds no line break");
        if (!lines.empty())
            promise(isAllowedCountry(lines.front(), lines), "a listed country is allowed");
        break;
    }
    case 3: {
        // The ranking report: every name, time and address a query value.
        const std::string query = rankingQuery(parseFinger(input));
        promise(query.starts_with("?status=1&"), "the report begins with its status");
        // Skips the ten characters of ?status=1& and checks each non-empty name=value pair.
        for (const auto& part : split(std::string_view(query).substr(10), '&')) {
            if (part.empty())
                continue;
            const auto eq = part.find('=');
            promise(eq != std::string_view::npos && encodedQueryValue(part.substr(eq + 1)),
                    "the report's values are encoded");
        }
        break;
    }
    case 4: {
        // The chart of any stats.dat: a bounded number of points and of
        // drawing operations.
        const auto records = chart::readRecords(input);
        // Only whole records are read, so trailing bytes short of a record are ignored.
        promise(records.size() == input.size() / chart::kRecordSize, "whole records are read");
        const auto points = chart::groupPoints(records);
        promise(points.size() <= records.size() && points.size() <= 160, "the chart has few points");
        const auto steps = chart::chartSteps(points);
        promise(steps.x >= 1 && steps.y >= 1, "the chart's steps are at least one pixel");
        // The time label is fixed, so only the layout depends on the input.
        const auto ops = chart::drawChart(points, [](double) { return std::string("12:00:00"); });
        promise(ops.size() <= 4096, "the chart is drawn in few operations");
        for (const auto& op : ops) {
            // Encoding each operation and decoding it again must give the operation back.
            const auto decoded = chart::decodeOp(chart::encodeOp(op));
            promise(decoded && *decoded == op, "a drawing operation reads back as written");
        }
        break;
    }
    case 5: {
        // The admin-panel request: at most 51 bytes, trimmed.
        const std::string text = panelRequestText(input);
        // The request text is at most kPanelRequestBytes, trimmed and free of zero bytes.
        promise(text.size() <= kPanelRequestBytes && Trim(text) == text && text.find('\0') == std::string::npos,
                "a panel request is short and trimmed");
        (void)isPanelRequest(text);
        break;
    }
    }
}

void parseStatus(std::string_view input)
{
    Bytes in{input};
    EngineRig& r = engineRig();
    // The first byte is reset's flags; up to four 0xFF-separated polls go through bytesToAscii and
    // then ParseStatus inside the engine's run.
    r.reset(in.byte());
    const auto polls = split(in.rest, '\xFF');
    for (std::size_t i = 0; i < std::min<std::size_t>(polls.size(), 4); ++i) {
        const std::string reply = bytesToAscii(polls[i]);
        r.rig.engine->run([&] { r.rig.engine->status.ParseStatus(reply); });
    }
    r.check();
}

// Whole monitoring cycles: the status reply's datagrams and the finger
// reply's datagrams come from the input, each with its length in front.
void monitoringCycle(std::string_view input)
{
    Bytes in{input};
    EngineRig& r = engineRig();
    const std::uint8_t flags = in.byte();
    r.reset(flags);
    // At most four cycles: a fifth silent one would start the crash recovery,
    // whose file writes wait for the disk.
    const int cycles = 1 + in.byte() % 4;
    // 0 to 3 status datagrams, each a length-prefixed piece; every remaining piece becomes a
    // finger datagram.
    const int statusDatagrams = in.byte() % 4;
    // Emptied first so datagrams from the previous input are not served again.
    r.status.clear();
    r.finger.clear();
    for (int i = 0; i < statusDatagrams; ++i)
        r.status.emplace_back(in.piece());
    while (!in.rest.empty())
        r.finger.emplace_back(in.piece());
    for (int i = 0; i < cycles; ++i) {
        // Each cycle re-enables Timer1 and fires it once.
        r.rig.engine->Timer1.setEnabled(true);
        r.rig.engine->fire(r.rig.engine->Timer1);
    }
    r.check();
}

// Writes what Bytes::int32 reads, little-endian: 5 gives 05 00 00 00.
std::string int32Bytes(std::int32_t v)
{
    std::string out;
    for (int k = 0; k < 4; ++k)
        out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
    return out;
}

// Writes what Bytes::piece reads: two little-endian length bytes, then the text.
std::string withLength(std::string_view piece)
{
    return std::string{static_cast<char>(piece.size() & 0xFF), static_cast<char>(piece.size() >> 8)} +
           std::string(piece);
}

// A well-formed reply with players entries; ids are id * 7 % 64, so three players get 0, 7 and 14,
// with frags counting down from fragsBase.
std::string statusReply(int players, int fragsBase)
{
    std::string t = "\\hostname\\Seed server\\gamever\\1.3\\mapname\\level3\\numplayers\\" + std::to_string(players) +
                    "\\maxplayers\\16\\uptime\\75\\timeleft\\14:55\\password\\1"
                    "\\score_t0\\3\\score_t1\\4";
    for (int id = 0; id < players; ++id) {
        const auto n = std::to_string(id * 7 % 64);
        t += "\\player_" + n + "\\Player " + n + "\\frags_" + n + "\\" + std::to_string(fragsBase - id) + "\\deaths_" +
             n + "\\2\\ping_" + n + "\\" + std::to_string(30 + id) + "\\team_" + n + "\\" + std::to_string(id % 2);
    }
    return t + "\\queryid\\1.1\\final\\";
}

// The game log: the input, after two bytes of options, is multiplayer.log;
// the tailer reads it tick by tick until it has read it all.
void gameLog(std::string_view input)
{
    Bytes in{input};
    EngineRig& r = engineRig();
    // One byte for reset, then one for resetGameLog.
    r.reset(in.byte());
    r.resetGameLog(in.byte());
    Engine& e = *r.rig.engine;
    {
        // Written in its own block so the stream is closed before the ticks read the file.
        std::ofstream log(r.rig.dir / "multiplayer.log", std::ios::binary | std::ios::trunc);
        log.write(in.rest.data(), static_cast<std::streamsize>(in.rest.size()));
    }
    // A line that fails ends its tick; the next tick goes on after it. A
    // last line without its line feed waits: a tick then reads nothing.
    for (int tick = 0; tick < 64 && e.LogOffset < static_cast<std::int64_t>(in.rest.size()); ++tick) {
        const std::int64_t before = e.LogOffset;
        e.Timer4.setEnabled(true);
        e.fire(e.Timer4);
        if (e.LogOffset == before)
            break;
    }
    r.check();
    r.checkGameLogFiles();
}

} // namespace

std::vector<std::pair<std::string, std::string>> seedInputs()
{
    std::vector<std::pair<std::string, std::string>> seeds;
    // Each seed is its reader byte followed by the input; the name becomes a file name in
    // fuzz_seeds.
    const auto add = [&](std::string name, char reader, std::string input) {
        seeds.emplace_back(std::move(name), reader + std::move(input));
    };
    SettingsRecord record;
    record.cmd = "sv listmaps\nlo announce (\"hi\")";
    record.RconPassword = "zażółć";
    add("settings-record", 0, encodeSettingsRecord(record));
    // A record cut to 300 bytes tests decoding a short input.
    add("settings-record-short", 0, encodeSettingsRecord(SettingsRecord{}).substr(0, 300));
    add("tool-settings", 1,
        formatToolSettings({.LaunchCommand = "wine --x",
                            .RankingAddress = "http://example.org/rank",
                            .PanelAllowList = "10.0.0.1, 10.0.0.2;10.0.0.3",
                            .CountryLookupAddress = "http://lookup.example",
                            .CountryLookupKey = "k",
                            .WebToken = "t"}));
    add("finger-address", 2, testing::replyDatagram("  12 10.0.0.12:26015"));
    add("finger-announce", 2, testing::replyDatagram("   1 -drec Bob"));
    add("status-list", 3, int32Bytes(5) + statusReply(5, 9));
    add("numbers", 4, int32Bytes(3) + int32Bytes(1) + int32Bytes(7) + "-42");
    add("text", 5, "\x37Zażółć Bob\r\n12:00:00 Crash!\t\x7F\xC0\x8A plain text that runs past fifty-five characters");
    // 0x13 is reset's flags (tk, puste and slot 0 an admin), followed by three polls, the last
    // with no players.
    add("parse-polls", 6, "\x13" + statusReply(6, 9) + "\xFF" + statusReply(6, 5) + "\xFF" + statusReply(0, 0));
    std::string finger;
    for (const char* line : {"   0 -drec Player 0", "   0 10.0.0.1:2001", "   7 -drec Player 7", "   7 10.0.0.7"})
        finger += withLength(testing::replyDatagram(line));
    const std::string reply = statusReply(3, 4);
    // 03 01 02 means flags 3, 1 + 1 % 4 = 2 cycles and two status datagrams (the reply cut at 40
    // bytes into two), then four finger datagrams.
    add("monitor-cycle", 7,
        std::string("\x03\x01\x02") + withLength(reply.substr(0, 40)) + withLength(reply.substr(40)) + finger);
    // Flags 0, 1 + 5 % 4 = 2 cycles and no datagrams at all, so both cycles go unanswered.
    add("monitor-silent", 7, "\x00\x05\x00");
    const auto cells = [](std::initializer_list<const char*> list) {
        std::string out;
        for (const char* cell : list)
            out += std::string(cell) + '\xFE';
        return out;
    };
    // Two rows in the first table (Ann listed, X not) and one in the second, with a line feed in
    // its name for printable to show.
    add("crash-list", 8,
        cells({"0", "Ann", "1/0", "40", "IGI", "10.0.0.1", "4", "X", "0/0", "30", "IGI", ""}) + '\xFD' +
            cells({"5", "Bo\nb", "0/2", "35", "Consp", ""}));
    add("game-log-readers", 9,
        std::string("Ann: kick 5 announce hello fban 10.0.0.9 cmd listmaps") + '\xFF' +
            "10.0.0.1\tAnn\r\n10.0.0.1\tAnn\n10.0.0.2\tBob");
    add("game-log-ban-target", 9, "10.0.0.0/24");
    // A 1200-byte line spread over three pieces, a CR left at a piece's end before its LF, and a
    // last line without its line feed.
    add("game-log-pieces", 9,
        "[12:00:00] Eve: " + std::string(600, 'x') + '\xFF' + std::string(600, 'x') + '\xFF' +
            "[4]*Eve\r\n[12:00:01] Bob: hi\r" + '\xFF' + "\n[12:00:02] Bob: unended");
    // 01 FF gives reset flags 1 (tk checked) and game-log flags 0xFF: Ann an admin and all seven
    // option checkboxes on.
    add("game-log", 10,
        std::string("\x01\xFF") + "12:00:00 : Popped new networkID for joining client: 7] [10.0.0.7:2001]\r\n" +
            "12:00:01 : Cy has joined the game[7]\r\n" + "12:00:02 : Ann: hello all, skvalue 3 whoami\r\n" +
            "12:00:03 : Bob killed Ann with a knife 12:00:03.05\r\n" +
            "12:00:04 : Client_Deletehandler: Removing [5] Bob\r\n" + "12:00:05 : x] [3]*Ann\r\n" +
            "12:00:06 : Network_Send():sendto:error\r\n" + "12:00:07 : %s has joined the game[9]\r\n" +
            "12:00:08 : %s: unended");
    // Seeds for outsideReaders: reader byte 11, then the pick byte.
    const auto sub = [&](std::string name, char pick, std::string input) { add(std::move(name), 11, pick + input); };
    std::string executable(0x300, 'x');
    const auto block = items::signatureBlock(executable.size(), 0x30000000);
    executable.append(block.begin(), block.end());
    sub("item-locator", 0, executable + std::string(64, '\x90'));
    int lastLine = 0;
    for (const auto& weapon : items::kWeapons)
        lastLine = std::max(lastLine, weapon.line);
    // A template as long as the highest weapon line, each weapon's line already replaced with its
    // igi-only line.
    std::vector<std::string> lines(static_cast<std::size_t>(lastLine), "x = 1;");
    for (int row = 0; row < items::kWeaponCount; ++row)
        lines.at(static_cast<std::size_t>(items::kWeapons.at(static_cast<std::size_t>(row)).line - 1)) =
            items::replacementLine(row, true, false);
    std::string script;
    for (const auto& line : lines)
        script += line + "\r\n";
    sub("weapon-script", 1, script);
    sub("country-lookup", 2, std::string("10.0.0.7 &x=#") + '\xFF' + "k%+" + "\r\nPL\nDE\r");
    sub("ranking-report", 3, "  3]*Ann & Bo=b -drec\n  3]10.0.0.3:26015 -12m\n  4]Cy  -drec\n  4]10.0.0.4:1 -0m\n");
    std::string stats;
    // 200 records of counts 0 to 16, with times from 0 up to just under 1, then trailing bytes.
    for (int i = 0; i < 200; ++i)
        stats += chart::encodeRecord({.count = i % 17, .time = i / 200.0});
    sub("statistics", 4, stats + "tail");
    sub("panel-request", 5, std::string(" //status//\r\n") + std::string(60, 'x'));
    return seeds;
}

void exerciseReaders(std::string_view data)
{
    // Empty data picks nothing; otherwise the first byte modulo 12 chooses the check, so byte 12
    // runs the same check as byte 0.
    if (data.empty())
        return;
    const std::string_view input = data.substr(1);
    switch (static_cast<unsigned char>(data[0]) % 12) {
    case 0:
        settingsRecord(input);
        break;
    case 1:
        toolSettings(input);
        break;
    case 2:
        replyReaders(input);
        break;
    case 3:
        statusReaders(input);
        break;
    case 4:
        numbers(input);
        break;
    case 5:
        textRules(input);
        break;
    case 6:
        parseStatus(input);
        break;
    case 7:
        monitoringCycle(input);
        break;
    case 8:
        crashList(input);
        break;
    case 9:
        gameLogReaders(input);
        break;
    case 10:
        gameLog(input);
        break;
    case 11:
        outsideReaders(input);
        break;
    }
}

} // namespace vardomir::fuzz
