/*
 * Reads the simulator's settings from JSON into a Config one key at a time, and formats the text
 * the server sends or writes. Every reader returns an empty string on success and an error message
 * otherwise, and writes its target only when the value is accepted. applyObject drives applyKey
 * over an object, collecting unrecognised keys instead of failing on them. The rest builds the
 * status reply and splits it into chunks, wraps reply text in a header carrying a sequence number,
 * escapes datagrams for the journal, formats the timed log lines and player lines, and converts
 * between wall time and play time through the time scale.
 */
#include "sim/sim_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

#include <QJsonArray>

namespace vardomir::sim {

namespace {

// Size of the reply header: replyDatagram sets only the first six bytes and leaves the other
// eighteen zero.
constexpr std::size_t kHeaderSize = 24;

// Accepts only JSON numbers with no fractional part and magnitude at most 1e15, so the cast to
// long long is exact: 3.0 gives 3, while 3.5 or the string "3" give nullopt.
std::optional<long long> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (std::floor(d) != d || std::fabs(d) > 1e15)
        return std::nullopt;
    return static_cast<long long>(d);
}

std::string needs(const QString& key, const char* what)
{
    return "\"" + key.toStdString() + "\" needs " + what;
}

// The range is inclusive on both ends. Every caller passes bounds inside int, so the narrowing
// cast cannot overflow.
std::string readInt(const QString& key, const QJsonValue& value, long long low, long long high, int& out)
{
    const auto v = integerOf(value);
    if (!v || *v < low || *v > high)
        return needs(key, "a whole number in range");
    out = static_cast<int>(*v);
    return {};
}

std::string readText(const QString& key, const QJsonValue& value, std::string& out)
{
    if (!value.isString())
        return needs(key, "a string");
    // The text goes through toLatin1, so each character becomes exactly one byte.
    out = bytesOf(value.toString());
    return {};
}

std::string readBool(const QString& key, const QJsonValue& value, bool& out)
{
    if (!value.isBool())
        return needs(key, "true or false");
    out = value.toBool();
    return {};
}

// out is cleared first, so a non-string element returns an error with out holding only the strings
// read before it.
std::string readTexts(const QString& key, const QJsonValue& value, std::vector<std::string>& out)
{
    if (!value.isArray())
        return needs(key, "an array of strings");
    out.clear();
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString())
            return needs(key, "an array of strings");
        out.push_back(bytesOf(v.toString()));
    }
    return {};
}

// Optional keys: null clears them.
template <typename T, typename Read> std::string readOptional(const QJsonValue& value, std::optional<T>& out, Read read)
{
    if (value.isNull()) {
        out.reset();
        return {};
    }
    T v{};
    std::string error = read(v);
    if (error.empty())
        out = v;
    return error;
}

std::string twoDigits(int v)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

// Pads to three columns without truncating: 5 gives "  5", and 1234 gives "1234".
std::string rightAligned3(int id)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%3d", id);
    return buffer;
}

} // namespace

// Maps any id, including negative ones, to a host from 1 to 250 on port 26001. The double modulo
// makes remainders non-negative: id -1 gives (-1 + 250) % 250 = 249, host 250, while ids 0 and 250
// both give host 1.
std::string defaultAddress(int id)
{
    return "10.0.0." + std::to_string(1 + (id % 250 + 250) % 250) + ":26001";
}

std::string bytesOf(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    return std::string(latin.constData(), static_cast<std::size_t>(latin.size()));
}

// Builds into a local vector and assigns out only when every element parses, so any error leaves
// out unchanged. Keys a player omits keep the defaults of Player, and its id defaults to its
// position in the array.
std::string parsePlayers(const QJsonValue& value, std::vector<Player>& out)
{
    if (!value.isArray())
        return "\"players\" needs an array of players";
    std::vector<Player> players;
    std::set<int> ids;
    int index = 0;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isObject())
            return "each player needs to be an object";
        const QJsonObject o = v.toObject();
        Player p;
        p.id = index++;
        std::string error;
        // Stops reading fields once one has failed, and skips keys the object lacks.
        const auto field = [&](const char* name, auto read) {
            if (error.empty() && o.contains(QLatin1String(name)))
                error = read(QString::fromLatin1(name), o.value(QLatin1String(name)));
        };
        // The id is read before the address, so a derived address uses the final id.
        field("id", [&](const QString& k, const QJsonValue& x) { return readInt(k, x, -99999, 99999, p.id); });
        field("name", [&](const QString& k, const QJsonValue& x) { return readText(k, x, p.name); });
        field("frags", [&](const QString& k, const QJsonValue& x) { return readInt(k, x, -99999, 99999, p.frags); });
        field("deaths", [&](const QString& k, const QJsonValue& x) { return readInt(k, x, -99999, 99999, p.deaths); });
        field("ping", [&](const QString& k, const QJsonValue& x) { return readInt(k, x, 0, 99999, p.ping); });
        field("team", [&](const QString& k, const QJsonValue& x) { return readInt(k, x, 0, 99, p.team); });
        if (o.contains(QLatin1String("address")))
            field("address", [&](const QString& k, const QJsonValue& x) { return readText(k, x, p.address); });
        else
            p.address = defaultAddress(p.id);
        if (!error.empty())
            return error;
        // Ids must be unique across the array, whether given or defaulted; an explicit id equal to
        // another player's position also collides.
        if (!ids.insert(p.id).second)
            return "player id " + std::to_string(p.id) + " is given twice";
        players.push_back(std::move(p));
    }
    out = std::move(players);
    return {};
}

// Dispatches on the key name. An unrecognised name yields an error starting with "unknown key",
// which applyObject relies on to tell it apart from a bad value.
std::string applyKey(Config& c, const QString& key, const QJsonValue& v)
{
    if (key == QLatin1String("port"))
        return readInt(key, v, 0, 65535, c.port);
    if (key == QLatin1String("controlPort"))
        return readInt(key, v, 0, 65535, c.controlPort);
    if (key == QLatin1String("password"))
        return readText(key, v, c.password);
    if (key == QLatin1String("grantedText"))
        return readText(key, v, c.grantedText);
    if (key == QLatin1String("refusedText")) {
        std::string text;
        std::string error = readText(key, v, text);
        // The check is case-sensitive, so "Granted" passes.
        if (error.empty() &&
            (text.find("granted") != std::string::npos || text.find("authorized") != std::string::npos))
            error = "\"refusedText\" must not contain \"granted\" or \"authorized\"";
        if (error.empty())
            c.refusedText = text;
        return error;
    }
    if (key == QLatin1String("hostname"))
        return readText(key, v, c.hostname);
    if (key == QLatin1String("mapname"))
        return readText(key, v, c.mapname);
    if (key == QLatin1String("maxplayers"))
        return readInt(key, v, 0, 99999, c.maxplayers);
    if (key == QLatin1String("uptime"))
        return readOptional(v, c.uptime, [&](int& x) { return readInt(key, v, -99999999, 99999999, x); });
    if (key == QLatin1String("timeleft"))
        return readOptional(v, c.timeleft, [&](std::string& x) { return readText(key, v, x); });
    if (key == QLatin1String("passworded"))
        return readBool(key, v, c.passworded);
    if (key == QLatin1String("numplayers"))
        return readOptional(v, c.numplayers, [&](int& x) { return readInt(key, v, -99999, 99999, x); });
    if (key == QLatin1String("players"))
        return parsePlayers(v, c.players);
    // Each entry maps a command name, converted by bytesOf, to a list of reply lines. The map is
    // assigned only when every entry is valid.
    if (key == QLatin1String("replies")) {
        if (!v.isObject())
            return needs(key, "an object of command texts");
        std::map<std::string, std::vector<std::string>> replies;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            std::string error = readTexts(key, it.value(), replies[bytesOf(it.key())]);
            if (!error.empty())
                return error;
        }
        c.replies = std::move(replies);
        return {};
    }
    // A statusChunk of 0 makes chunks return the status in one piece.
    if (key == QLatin1String("statusChunk")) {
        int chunk = 0;
        std::string error = readInt(key, v, 0, 65000, chunk);
        c.statusChunk = static_cast<std::size_t>(chunk);
        return error;
    }
    if (key == QLatin1String("rawStatus"))
        return readOptional(v, c.rawStatus, [&](std::string& x) { return readText(key, v, x); });
    if (key == QLatin1String("silent"))
        return readBool(key, v, c.silent);
    if (key == QLatin1String("openAfter"))
        return readInt(key, v, -1, 86400000, c.openAfter);
    if (key == QLatin1String("foreignReplies"))
        return readBool(key, v, c.foreignReplies);
    if (key == QLatin1String("demo"))
        return readBool(key, v, c.demo);
    if (key == QLatin1String("demoTick"))
        return readInt(key, v, 1, 86400000, c.demoTick);
    if (key == QLatin1String("items"))
        return readInt(key, v, 0, 254, c.items);
    if (key == QLatin1String("timeScale")) {
        // The negated range test also rejects NaN.
        if (!v.isDouble() || !(v.toDouble() >= 0.001 && v.toDouble() <= 100000))
            return needs(key, "a number from 0.001 to 100000");
        c.timeScale = v.toDouble();
        return {};
    }
    if (key == QLatin1String("crashEvery"))
        return readInt(key, v, 0, 99999999, c.crashEvery);
    if (key == QLatin1String("freshLog"))
        return readBool(key, v, c.freshLog);
    // The seed is read through int, so it is capped at 2147483647 even though it is stored as
    // uint32.
    if (key == QLatin1String("seed"))
        return readOptional(v, c.seed, [&](std::uint32_t& x) {
            int s = 0;
            std::string error = readInt(key, v, 0, 2147483647, s);
            x = static_cast<std::uint32_t>(s);
            return error;
        });
    return "unknown key \"" + key.toStdString() + "\"";
}

// Applies keys in the object's iteration order. The first real error stops the loop with the keys
// before it already applied, so config may end partly updated.
std::string applyObject(Config& config, const QJsonObject& object, std::vector<std::string>& unknownKeys)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::string error = applyKey(config, it.key(), it.value());
        if (error.rfind("unknown key", 0) == 0) {
            unknownKeys.push_back(it.key().toStdString());
            continue;
        }
        if (!error.empty())
            return error;
    }
    return {};
}

// A rawStatus replaces the whole reply. Otherwise the fields are joined as backslash-separated
// key/value pairs, and configured uptime, timeleft and numplayers override the live values.
std::string statusText(const Config& c, const LiveValues& live)
{
    if (c.rawStatus)
        return *c.rawStatus;
    long long score[2] = {0, 0};
    // Only teams 0 and 1 get a score: frags 3 and 4 on team 0 and 2 on team 1 give score_t0 7 and
    // score_t1 2. Players on other teams are still listed below.
    for (const Player& p : c.players)
        if (p.team == 0 || p.team == 1)
            score[p.team] += p.frags;
    // A configured numplayers is reported even when it differs from the number of player entries.
    const int count = c.numplayers.value_or(static_cast<int>(c.players.size()));
    std::string s;
    s += "\\hostname\\" + c.hostname;
    s += "\\gamever\\1.0";
    s += "\\mapname\\" + c.mapname;
    s += "\\numplayers\\" + std::to_string(count);
    s += "\\maxplayers\\" + std::to_string(c.maxplayers);
    s += "\\uptime\\" + std::to_string(c.uptime.value_or(live.uptimeMinutes));
    s += "\\timeleft\\" + c.timeleft.value_or(live.timeleft);
    s += std::string("\\password\\") + (c.passworded ? "1" : "0");
    s += "\\score_t0\\" + std::to_string(score[0]);
    s += "\\score_t1\\" + std::to_string(score[1]);
    for (const Player& p : c.players) {
        const std::string id = std::to_string(p.id);
        s += "\\player_" + id + "\\" + p.name;
        s += "\\frags_" + id + "\\" + std::to_string(p.frags);
        s += "\\deaths_" + id + "\\" + std::to_string(p.deaths);
        s += "\\ping_" + id + "\\" + std::to_string(p.ping);
        s += "\\team_" + id + "\\" + std::to_string(p.team);
    }
    s += "\\queryid\\1.1\\final\\";
    return s;
}

// Text of 10 bytes with chunk 4 gives pieces of 4, 4 and 2 bytes.
std::vector<std::string> chunks(std::string_view text, std::size_t chunk)
{
    if (chunk == 0 || text.size() <= chunk)
        return {std::string(text)};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); i += chunk)
        out.emplace_back(text.substr(i, chunk));
    return out;
}

// Counts down from kMapSeconds and starts over each map length. At an exact multiple the clock
// shows the full length, and 61 seconds before the end it shows "01:01"; negative input counts as
// the start.
std::string mapClock(long long secondsSinceMapStart)
{
    if (secondsSinceMapStart < 0)
        secondsSinceMapStart = 0;
    const long long left = kMapSeconds - secondsSinceMapStart % kMapSeconds;
    return twoDigits(static_cast<int>(left / 60)) + ":" + twoDigits(static_cast<int>(left % 60));
}

double playSeconds(double wallSeconds, double timeScale)
{
    return wallSeconds * timeScale;
}

// Rounds up and clamps to between 1 ms and one day: 1000 play ms at time scale 3 gives ceil(333.3)
// = 334.
long long wallMs(double playMs, double timeScale)
{
    constexpr double kDayMs = 86400000.0;
    return static_cast<long long>(std::clamp(std::ceil(playMs / timeScale), 1.0, kDayMs));
}

// Id 7 named Ann gives "  7]Ann -drec" and a newline.
std::string fingerNameLine(const Player& p)
{
    return rightAligned3(p.id) + "]" + p.name + " -drec\n";
}

std::string fingerAddressLine(const Player& p, int minutes)
{
    return rightAligned3(p.id) + "]" + p.address + " -" + std::to_string(minutes) + "m\n";
}

namespace logline {

std::string started(const Config& config, int port)
{
    return "Dedicated server started, map " + config.mapname + ", port " + std::to_string(port);
}

std::string connect(const Player& p)
{
    return "Popped new networkID for joining client: [" + std::to_string(p.id) + "] [" + p.address + "]";
}

std::string join(const Player& p)
{
    return p.name + " has joined the game[" + std::to_string(p.team) + "]";
}

std::string leave(const Player& p)
{
    return "Client_Deletehandler: Removing [" + std::to_string(p.id) + "] " + p.name;
}

std::string chat(const Player& p, std::string_view text)
{
    return p.name + ": " + std::string(text);
}

// The weapon is added in brackets only when non-empty, so callers pass "" to leave it out.
std::string kill(const Player& victim, std::string_view form, const Player& killer, std::string_view weapon,
                 std::string_view clock)
{
    std::string line = victim.name + " " + std::string(form) + killer.name;
    if (!weapon.empty())
        line += " [" + std::string(weapon) + "]";
    return line + " (" + std::string(clock) + ")";
}

std::string death(const Player& victim, std::string_view form, std::string_view clock)
{
    return victim.name + " " + std::string(form) + " (" + std::string(clock) + ")";
}

std::string adminMark(const Player& player)
{
    return "[" + std::to_string(player.id) + "]*" + player.name;
}

std::string networkError()
{
    return "Network_Send():sendto:error";
}

// deathLine numbers these forms from 1, so their order fixes the meaning of each form number. The
// two flags are read as killer and bracketedWeapon.
const std::vector<DeathForm>& deathForms()
{
    static const std::vector<DeathForm> forms = {
        {"suicided", false, false},
        {"fell to his death", false, false},
        {"did a close inspection of a sentry gun", false, false},
        {"was killed in his spawn area by ", true, true},
        {"was shot in the head by ", true, true},
        {"was cowardly shot in the back and killed by ", true, true},
        {"was killed by a shot in the groin by ", true, true},
        {"was killed by a shot in the chest by ", true, true},
        {"was killed by a shot in the leg by ", true, true},
        {"was killed by a shot in the arm by ", true, true},
        {"was stabbed to death by ", true, false},
        {"was blown to smithereens", false, false},
    };
    return forms;
}

// form must be 1 to 12, or at() throws std::out_of_range; 0 wraps to a huge index. Forms 4 to 10
// bracket the weapon, and with victim Bo, form 5, killer Ann, weapon AK47 and clock 12:30 the line
// is "Bo was shot in the head by Ann [AK47] (12:30)". Form 12 names its killer only when one is
// given, and forms not flagged for a killer ignore it.
std::string deathLine(const Player& victim, int form, const Player* killer, std::string_view weapon,
                      std::string_view clock)
{
    const DeathForm& f = deathForms().at(static_cast<std::size_t>(form - 1));
    if (form == 12 && killer)
        return kill(victim, "was blown to smithereens by ", *killer, "", clock);
    if (!f.killer || !killer)
        return death(victim, f.text, clock);
    return kill(victim, f.text, *killer, f.bracketedWeapon ? weapon : "", clock);
}

} // namespace logline

std::string logPrefix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned struct, so the prefix uses local time without shared static
    // state.
    localtime_r(&now, &local);
    return "[" + twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min) + ":" + twoDigits(local.tm_sec) + "] ";
}

// Keeps printable ASCII from 0x20 to 0x7E, including the backslash, and writes every other byte as
// \x with two uppercase hex digits, so byte 0xFE becomes "\xFE".
std::string journalLine(std::string_view datagram)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(datagram.size());
    for (const char ch : datagram) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b <= 0x7E) {
            line += ch;
        } else {
            line += "\\x";
            line += kHex[b >> 4];
            line += kHex[b & 0x0F];
        }
    }
    return line;
}

// Bytes 0 and 1 are 0xFE 0xFD, bytes 2 to 5 hold the sequence most significant byte first
// (0x01020304 gives 01 02 03 04), and the text follows the zeroed rest of the header.
std::string replyDatagram(std::uint32_t sequence, std::string_view text)
{
    std::string d(kHeaderSize, '\0');
    d[0] = static_cast<char>(0xFE);
    d[1] = static_cast<char>(0xFD);
    for (int i = 0; i < 4; ++i)
        d[static_cast<std::size_t>(2 + i)] = static_cast<char>((sequence >> (24 - 8 * i)) & 0xFF);
    d.append(text);
    return d;
}

} // namespace vardomir::sim
