// Who may open the web view: the listening address, the token, the cookie,
// the Origin and the limits, as plain rules.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "shell/tool_settings.h"
#include "tests/support/doubles.h"
#include "web/web_access.h"

namespace vardomir::web {
namespace {

TEST(ListenAddress, ReadsAddressAndPortAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<ListenAddress> expected;
    };
    // Surrounding blanks are trimmed, brackets are removed from an IPv6 address, and "localhost"
    // becomes 127.0.0.1. Port 0 is accepted; 65536, a sign or trailing characters are refused.
    // Host names other than localhost are refused rather than resolved.
    const Case cases[] = {
        {"127.0.0.1:26080", ListenAddress{"127.0.0.1", 26080}},
        {"  0.0.0.0:80 ", ListenAddress{"0.0.0.0", 80}},
        {"[::1]:8080", ListenAddress{"::1", 8080}},
        {"localhost:0", ListenAddress{"127.0.0.1", 0}},
        {"127.0.0.1", std::nullopt},       // no port
        {"127.0.0.1:", std::nullopt},      // empty port
        {"127.0.0.1:65536", std::nullopt}, // port too large
        {"127.0.0.1:-1", std::nullopt},    // not a port
        {"127.0.0.1:80x", std::nullopt},   // trailing junk
        {"::1:8080", std::nullopt},        // IPv6 without brackets
        {"[127.0.0.1]:80", std::nullopt},  // IPv4 in brackets
        {"example.org:80", std::nullopt},  // names other than localhost are not looked up
        {"300.1.1.1:80", std::nullopt},    // not an address
        {"[::1:8080", std::nullopt},       // unclosed bracket
    };
    for (const Case& c : cases) {
        std::string problem;
        // On every case, problem is empty exactly when an address came back, so a refusal always
        // carries a message.
        EXPECT_EQ(parseListenAddress(c.text, &problem), c.expected) << c.text;
        EXPECT_EQ(problem.empty(), c.expected.has_value()) << c.text;
    }
    // Problem starts as "x" to show that the call clears it. Blank text means the web view is off,
    // which is neither an address nor an error.
    std::string problem = "x";
    EXPECT_EQ(parseListenAddress("  ", &problem), std::nullopt);
    EXPECT_EQ(problem, "") << "empty is off, not a mistake";
}

TEST(ListenAddress, TheLineWithTheAddressAndToken)
{
    EXPECT_EQ(webViewLine({"127.0.0.1", 26080}, "abc"), "Web view: http://127.0.0.1:26080/?token=abc");
    // An IPv6 address gets its brackets back in the URL, so the port stays separate from the
    // address's colons.
    EXPECT_EQ(webViewUrl({"::1", 8080}, "t"), "http://[::1]:8080/?token=t");
}

TEST(Token, MadeAtRandomLongAndUrlSafe)
{
    // Two tokens made in a row must differ. Each is exactly kTokenHexDigits lowercase hex digits.
    const std::string a = makeToken(), b = makeToken();
    EXPECT_EQ(a.size(), kTokenHexDigits);
    EXPECT_NE(a, b);
    EXPECT_TRUE(strongToken(a));
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Too short, or containing any character outside lowercase hex, is weak. A long run of a's
    // followed by "&x=1" or a space fails on those characters.
    EXPECT_FALSE(strongToken("short"));
    EXPECT_FALSE(strongToken(std::string(40, 'a') + "&x=1"));
    EXPECT_FALSE(strongToken(std::string(40, 'a') + " "));
}

TEST(Token, SameSecretComparesWhole)
{
    // The whole of both strings is compared. A difference in length fails either way round, and
    // two empty strings are equal.
    EXPECT_TRUE(sameSecret("abcdef", "abcdef"));
    EXPECT_FALSE(sameSecret("abcdef", "abcdeg"));
    EXPECT_FALSE(sameSecret("abcdef", "abcde"));
    EXPECT_FALSE(sameSecret("abcde", "abcdef"));
    EXPECT_FALSE(sameSecret("", "a"));
    EXPECT_TRUE(sameSecret("", ""));
    // With its length given as 4, the string keeps its NUL and its c, so it differs from "ab"
    // instead of stopping at the NUL.
    EXPECT_FALSE(sameSecret(std::string("ab\0c", 4), "ab"));
}

TEST(Cookie, ValuesOfTheNamedCookieOnly)
{
    using V = std::vector<std::string>;
    // Only cookies whose name matches exactly are returned, in order, and every duplicate is kept.
    // Names that merely start or end with it, or a value containing it, are not matched.
    EXPECT_EQ(cookieValues("a=1; vardomir_session=xyz; b=2", "vardomir_session"), V{"xyz"});
    EXPECT_EQ(cookieValues("vardomir_session=1;vardomir_session=2", "vardomir_session"), (V{"1", "2"}));
    EXPECT_EQ(cookieValues("x_vardomir_session=1; vardomir_sessionx=2", "vardomir_session"), V{});
    EXPECT_EQ(cookieValues("other=vardomir_session=3", "vardomir_session"), V{});
    EXPECT_EQ(cookieValues("", "vardomir_session"), V{});
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "vardomir_session=" + std::to_string(i) + ";";
    // Of 100 matching cookies, only 16 values are returned.
    EXPECT_EQ(cookieValues(many, "vardomir_session").size(), 16u);
}

TEST(Origin, OnlyTheHostTheRequestWentTo)
{
    struct Case {
        const char* origin;
        const char* host;
        bool same;
    };
    // The scheme must be http or https, and host names match without regard to case. http's
    // default port 80 matches an explicit :80, but https without a port does not. A path, a user
    // part, "null", an empty origin or an empty Host never match.
    const Case cases[] = {
        {"http://127.0.0.1:26080", "127.0.0.1:26080", true},
        {"http://LOCALHOST:26080", "localhost:26080", true},
        {"https://panel.example.org", "panel.example.org", true}, // a TLS proxy in front
        {"http://panel.example.org", "panel.example.org:80", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"http://127.0.0.1:26081", "127.0.0.1:26080", false},
        {"http://evil.example:26080", "127.0.0.1:26080", false},
        {"http://127.0.0.1.evil.example:26080", "127.0.0.1:26080", false},
        {"https://panel.example.org", "panel.example.org:80", false},
        {"null", "127.0.0.1:26080", false},
        {"", "127.0.0.1:26080", false},
        {"file://", "127.0.0.1:26080", false},
        {"ws://127.0.0.1:26080", "127.0.0.1:26080", false},
        {"http://127.0.0.1:26080/path", "127.0.0.1:26080", false},
        {"http://user@127.0.0.1:26080", "127.0.0.1:26080", false},
        {"http://127.0.0.1:26080", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameHostOrigin(c.origin, c.host), c.same) << c.origin << " / " << c.host;
}

TEST(Bearer, TheTokenOfABearerHeaderOnly)
{
    // The scheme word is matched without regard to case and must be followed by blanks and a
    // non-empty token. Blanks around the token are trimmed.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Bearer abc", "abc"},    {"bearer abc", "abc"},       {"  BEARER   abc  ", "abc"},
        {"Bearer", std::nullopt}, {"Bearer ", std::nullopt},   {"Basic YWJj", std::nullopt},
        {"abc", std::nullopt},    {"Bearerabc", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [header, token] : cases)
        EXPECT_EQ(bearerToken(header), token) << header;
}

TEST(AllowList, AddressesAndRangesAndWhoTheyLetIn)
{
    // Entries are split on commas, spaces and tabs. A bare address becomes a /32 or /128 range, a
    // range keeps its given base, and IPv6 is lowercased ("FD00::1" gives "fd00::1"). Names,
    // prefixes past 32 or 128, empty or non-numeric prefixes, zone ids, short forms like "10.1"
    // and leading zeros land in rejected, in input order.
    const AllowList list = parseAllowList(" 127.0.0.1, 10.0.0.0/8\t192.168.1.7/24 fd00::/8 ::1  "
                                          "example.org 10.0.0.1/33 1.2.3.4/ 300.1.1.1 ::1/129 1.2.3.4/x fe80::1%eth0 "
                                          "10.1 010.0.0.1 FD00::1");
    EXPECT_EQ(
        list.ranges,
        (std::vector<AddressRange>{
            {"127.0.0.1", 32}, {"10.0.0.0", 8}, {"192.168.1.7", 24}, {"fd00::", 8}, {"::1", 128}, {"fd00::1", 128}}));
    EXPECT_EQ(list.rejected, (std::vector<std::string>{"example.org", "10.0.0.1/33", "1.2.3.4/", "300.1.1.1", "::1/129",
                                                       "1.2.3.4/x", "fe80::1%eth0", "10.1", "010.0.0.1"}));

    const std::pair<const char*, bool> peers[] = {
        {"127.0.0.1", true},
        {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false},
        {"10.200.3.4", true},
        {"11.0.0.1", false},
        {"192.168.1.250", true},
        {"192.168.2.1", false},
        {"fd12:3456::1", true},
        {"::1", true},
        {"::2", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& [peer, allowed] : peers)
        EXPECT_EQ(addressAllowed(list.ranges, peer), allowed) << peer;
    EXPECT_FALSE(addressAllowed({}, "127.0.0.1")) << "an empty list lets nobody in";
    // A /0 range has no prefix bits to compare, so it admits any IPv4 peer.
    EXPECT_TRUE(addressAllowed(parseAllowList("0.0.0.0/0").ranges, "203.0.113.9"));

    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "10.0.0.1 ";
    // 1000 copies of the same address fill the list up to kMaxAllowEntries, so identical entries
    // are kept, not merged, and the cap still applies.
    EXPECT_EQ(parseAllowList(many).ranges.size(), kMaxAllowEntries);
}

TEST(WrongTokens, TenInAMinuteLockTheAddressOutForAMinute)
{
    WrongTokenLimit limit;
    // Times are in milliseconds. Wrong tokens at 0, 1000, ..., 8000 make nine within a minute, one
    // short of a lock.
    for (int i = 0; i < 9; ++i)
        limit.wrongToken("10.0.0.1", i * 1000);
    EXPECT_FALSE(limit.locked("10.0.0.1", 9000));
    limit.wrongToken("10.0.0.1", 9000);
    // The tenth, at 9000, locks only this address. The lock runs from 9000 to 69000: still locked
    // at 68999 and free at 69000.
    EXPECT_TRUE(limit.locked("10.0.0.1", 9000));
    EXPECT_FALSE(limit.locked("10.0.0.2", 9000)) << "another address";
    EXPECT_TRUE(limit.locked("10.0.0.1", 9000 + 59'999));
    EXPECT_FALSE(limit.locked("10.0.0.1", 9000 + 60'000));

    // Ten spread over more than a minute lock nothing.
    WrongTokenLimit slow;
    // One wrong token every 7000 ms puts at most 9 inside any 60000 ms, for example 0 through
    // 56000, so ten in a minute never happens.
    for (int i = 0; i < 30; ++i)
        slow.wrongToken("10.0.0.1", i * 7000);
    EXPECT_FALSE(slow.locked("10.0.0.1", 30 * 7000));
}

TEST(WrongTokens, KeepsABoundedNumberOfAddresses)
{
    WrongTokenLimit limit;
    // Ten wrong tokens at time 0 lock this address. Then twice kMaxAddresses other addresses each
    // get one at time 1, forcing others out.
    for (int i = 0; i < 10; ++i)
        limit.wrongToken("locked", 0);
    for (std::size_t i = 0; i < WrongTokenLimit::kMaxAddresses * 2; ++i)
        limit.wrongToken("a" + std::to_string(i), 1);
    // The record never grows past kMaxAddresses, and the locked address is still held after all
    // that eviction.
    EXPECT_LE(limit.size(), WrongTokenLimit::kMaxAddresses);
    EXPECT_TRUE(limit.locked("locked", 1)) << "a locked address is forgotten last";
}

TEST(Throttle, FiftyActionsInAnySecond)
{
    ActionThrottle throttle;
    // All 50 actions at 500 are allowed, and the 51st is refused. The window is 1000 ms, so 1499
    // is still refused and 1500 is allowed again.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(throttle.allow(500)) << i;
    EXPECT_FALSE(throttle.allow(500));
    EXPECT_FALSE(throttle.allow(1499));
    EXPECT_TRUE(throttle.allow(1500));
}

TEST(WebAccessFile, TheTokenIsMadeOnceAndStoredOwnerOnlyWithTheOtherSettings)
{
    testing::TempDir dir;
    const auto conf = dir / kToolSettingsFile;
    // Settings file with unrelated keys, made world-readable, so the load must both keep those
    // keys and narrow the mode.
    files::writeAll(conf, "PanelPort=4242\nCountryLookupKey=secret\nMetricsAllowList=127.0.0.1 bad\n");
    ::chmod(conf.c_str(), 0644);

    const WebAccess first = loadWebAccess(dir.path());
    ASSERT_TRUE(first.listen) << first.problem;
    EXPECT_EQ(*first.listen, (ListenAddress{"127.0.0.1", 26080}));
    EXPECT_TRUE(strongToken(first.token));
    // The token is written back into the same settings file. The other keys keep their text
    // exactly, including the bad entry in the allow list.
    const ToolSettings stored = parseToolSettings(*files::readAll(conf));
    EXPECT_EQ(stored.WebToken, first.token);
    EXPECT_EQ(stored.PanelPort, "4242");
    EXPECT_EQ(stored.CountryLookupKey, "secret");
    EXPECT_EQ(stored.MetricsAllowList, "127.0.0.1 bad");
    EXPECT_EQ(first.metricsAllowList.ranges, (std::vector<AddressRange>{{"127.0.0.1", 32}}));
    EXPECT_EQ(first.metricsAllowList.rejected, std::vector<std::string>{"bad"});
    // Each rejected allow-list entry produces one note naming the key and the entry.
    EXPECT_EQ(first.notes,
              std::vector<std::string>{"MetricsAllowList: bad is not an address or an address range; left out"});
    struct stat st {};
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    // After the token is stored, only the owner can read or write the file (0600), whatever its
    // mode was before.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second load finds the stored token and keeps it instead of making a new one.
    EXPECT_EQ(loadWebAccess(dir.path()).token, first.token) << "the next start keeps it";
}

TEST(WebAccessFile, OffOrMistakenAddressesStartNothing)
{
    testing::TempDir dir;
    const auto conf = dir / kToolSettingsFile;
    files::writeAll(conf, "WebListen=\n");
    // An empty WebListen turns the view off with no problem reported, and no token is made or
    // written.
    WebAccess off = loadWebAccess(dir.path());
    EXPECT_FALSE(off.listen);
    EXPECT_EQ(off.problem, "");
    EXPECT_EQ(parseToolSettings(*files::readAll(conf)).WebToken, "") << "nothing made while off";

    files::writeAll(conf, "WebListen=here\n");
    // A value that cannot be read as an address also starts nothing, and the problem names the
    // WebListen key.
    const WebAccess wrong = loadWebAccess(dir.path());
    EXPECT_FALSE(wrong.listen);
    EXPECT_NE(wrong.problem.find("WebListen"), std::string::npos);

    // The address given stands in for the file's; a weak token is replaced.
    files::writeAll(conf, "WebListen=\nWebToken=abc\n");
    // The address passed in replaces the file's empty one. The stored "abc" is not strong, so a
    // new strong token takes its place.
    const WebAccess given = loadWebAccess(dir.path(), std::string("127.0.0.1:0"));
    ASSERT_TRUE(given.listen);
    EXPECT_EQ(given.listen->port, 0);
    EXPECT_TRUE(strongToken(given.token));
}

TEST(WebAccessFile, AFileThatCannotBeReadIsNeverReplaced)
{
    testing::TempDir dir;
    const auto conf = dir / kToolSettingsFile;
    // The settings path is a directory, so reading it fails. The load must report that and leave
    // the directory and its contents untouched.
    std::filesystem::create_directory(conf);
    files::writeAll(conf / "keep", "x");
    const WebAccess access = loadWebAccess(dir.path());
    EXPECT_FALSE(access.listen);
    EXPECT_NE(access.problem.find("could not be read"), std::string::npos) << access.problem;
    EXPECT_TRUE(std::filesystem::is_directory(conf));
    EXPECT_TRUE(files::exists(conf / "keep"));
}

} // namespace
} // namespace vardomir::web
