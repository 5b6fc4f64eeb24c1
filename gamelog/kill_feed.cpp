/*
 * Builds a combat record from the text of a death line: the victim, then category, killer and
 * weapon, each after a separator, or only the victim and suicide. killRecord first cuts off the
 * time stamp. It then tests the suicide phrases, the bracketed hit forms, the knife and the
 * grenade in that order, and a later match overwrites what an earlier one set. Every field goes
 * through recordField, so a name can never imitate the separator.
 */
#include "gamelog/kill_feed.h"

#include <array>

#include "engine/text.h"

namespace vardomir {

namespace {

constexpr std::string_view kSeparator = "----------";
// Limit, in characters, on any text cut out of the line.
constexpr std::size_t kCut = 100;

struct BracketForm {
    std::string_view text;
    std::string_view category;
};

constexpr std::array<BracketForm, 7> kBracketForms = {{
    {"was killed in his spawn area by ", "spawn"},
    {"was shot in the head by ", "glowa"},
    {"was cowardly shot in the back and killed by ", "korpus"},
    {"was killed by a shot in the groin by ", "jaja"},
    {"was killed by a shot in the chest by ", "korpus"},
    {"was killed by a shot in the leg by ", "noga"},
    {"was killed by a shot in the arm by ", "reka"},
}};

constexpr std::array<std::string_view, 3> kSuicides = {"suicided", "fell to his death",
                                                       "did a close inspection of a sentry gun"};
constexpr std::string_view kKnife = "was stabbed to death by ";
constexpr std::string_view kGrenade = "was blown to smithereens";
constexpr std::string_view kGrenadeBy = "was blown to smithereens by ";

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Up to 100 characters of text right after the first occurrence of part.
std::string after(std::string_view text, std::string_view part)
{
    // Callers only pass a part that contains has already found in text.
    return leftChars(text.substr(text.find(part) + part.size()), kCut);
}

// text without its last n characters.
std::string dropLast(std::string_view text, std::size_t n)
{
    const std::size_t count = charCount(text);
    return count <= n ? std::string() : leftChars(text, count - n);
}

// The killer of a bracketed form: rest cut before its last "[" (found again
// as the first occurrence of the part from that "[" on), less the blank in
// front of it.
std::string bracketKiller(std::string_view rest)
{
    const auto last = rest.rfind('[');
    if (last == std::string_view::npos)
        return {};
    // The suffix's first occurrence is either the last "[" itself or an earlier identical copy.
    // For "Al [X] Al [X]", the suffix "[X]" is first found at 3, so the killer is "Al".
    const auto first = rest.find(rest.substr(last));
    return dropLast(rest.substr(0, first), 1);
}

// Text up to, not including, the first c; empty when there is none.
std::string_view before(std::string_view text, char c)
{
    const auto at = text.find(c);
    return at == std::string_view::npos ? std::string_view() : text.substr(0, at);
}

bool mark(char c)
{
    return c == '-' || c == '+';
}

} // namespace

std::string recordField(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!mark(text[i]))
            continue;
        // A mark survives only with a non-mark on both sides: "a-b" stays, "a--b" becomes "a__b",
        // and "-a" becomes "_a".
        const bool alone = i > 0 && i + 1 < text.size() && !mark(text[i - 1]) && !mark(text[i + 1]);
        if (!alone)
            out[i] = '_';
    }
    return out;
}

std::string killRecord(std::string_view victim, std::string& tail)
{
    // Shortened in place, so the caller also sees the tail without the time stamp; a tail of 11
    // characters or fewer becomes empty.
    tail = dropLast(tail, 11);
    std::string killer;
    std::string weapon;
    std::string_view category;
    bool suicide = false;
    for (const std::string_view form : kSuicides)
        suicide = suicide || contains(tail, form);
    for (const BracketForm& form : kBracketForms) {
        if (!contains(tail, form.text))
            continue;
        // An empty killer means no "[" followed the form; the weapon is then read from the tail's
        // second character on.
        killer = bracketKiller(after(tail, form.text));
        // The weapon follows the killer's first occurrence, a blank and "[".
        const std::string rest2 =
            killer.empty()
                ? leftChars(charsFrom(tail, 2), kCut)
                : leftChars(charsFrom(std::string_view(tail).substr(tail.find(killer) + killer.size()), 3), kCut);
        // The weapon is the text before the first "]", or empty when there is none: "M16] x" gives
        // "M16".
        weapon = std::string(before(rest2, ']'));
        category = form.category;
    }
    // Tested after the bracket forms, so a knife match replaces any category, killer and weapon
    // found there.
    if (contains(tail, kKnife)) {
        killer = after(tail, kKnife);
        category = "noz";
        weapon = "COMBAT KNIFE";
    }
    // A grenade line without "by " marks a suicide. Its category and weapon are still set, but
    // never written.
    if (contains(tail, kGrenade)) {
        if (contains(tail, kGrenadeBy))
            killer = after(tail, kGrenadeBy);
        else
            suicide = true;
        category = "suicide";
        weapon = "GRENADE";
    }
    std::string record = recordField(victim);
    // A suicide record holds only the victim and the word suicide, whatever killer was found.
    if (suicide) {
        record += kSeparator;
        record += "suicide";
        return record;
    }
    // Empty fields are still written, so every other record has four fields; a line that matches
    // no form gives an empty category, killer and weapon.
    for (const std::string_view field : {category, std::string_view(killer), std::string_view(weapon)}) {
        record += kSeparator;
        record += recordField(field);
    }
    return record;
}

} // namespace vardomir
