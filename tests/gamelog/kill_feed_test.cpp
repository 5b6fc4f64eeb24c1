// Death lines turned into records of staty.nie_tykac.

#include "gamelog/kill_feed.h"
#include "tests/gamelog/log_rig.h"

namespace vardomir::testing {
namespace {

TEST(KillFeed, EveryDeathFormGivesItsRecord)
{
    // Ten hyphens separate the fields of a record.
    const std::string by = "----------";
    struct Case {
        std::string tail; // as the line holds it, with the game's 11 trailing characters
        std::string record;
    };
    const std::vector<Case> cases = {
        {"Bob suicided (12:00:01)", "Bob----------suicide"},
        {"Bob fell to his death (12:00:01)", "Bob----------suicide"},
        {"Bob did a close inspection of a sentry gun (12:00:01)", "Bob----------suicide"},
        {"Bob was killed in his spawn area by Alice [M16A2] (12:00:01)",
         "Bob" + by + "spawn" + by + "Alice" + by + "M16A2"},
        {"Bob was shot in the head by Alice [M16A2] (12:00:01)", "Bob" + by + "glowa" + by + "Alice" + by + "M16A2"},
        {"Bob was cowardly shot in the back and killed by Alice [AK47] (12:00:01)",
         "Bob" + by + "korpus" + by + "Alice" + by + "AK47"},
        {"Bob was killed by a shot in the groin by Alice [UZI] (12:00:01)",
         "Bob" + by + "jaja" + by + "Alice" + by + "UZI"},
        {"Bob was killed by a shot in the chest by Alice [G11] (12:00:01)",
         "Bob" + by + "korpus" + by + "Alice" + by + "G11"},
        {"Bob was killed by a shot in the leg by Alice [SPAS12] (12:00:01)",
         "Bob" + by + "noga" + by + "Alice" + by + "SPAS12"},
        {"Bob was killed by a shot in the arm by Alice [DESERT EAGLE] (12:00:01)",
         "Bob" + by + "reka" + by + "Alice" + by + "DESERT EAGLE"},
        {"Bob was stabbed to death by Alice (12:00:01)", "Bob" + by + "noz" + by + "Alice" + by + "COMBAT KNIFE"},
        {"Bob was blown to smithereens (12:00:01)", "Bob----------suicide"},
        {"Bob was blown to smithereens by Alice (12:00:01)", "Bob" + by + "suicide" + by + "Alice" + by + "GRENADE"},
        // The bracket cuts as they are: a killer with brackets of his own, a
        // line without any, a line of no form, a line shorter than the cut.
        {"Bob was shot in the head by [X]Al [M16] (12:00:01)", "Bob" + by + "glowa" + by + "[X]Al" + by + "M16"},
        {"Bob was shot in the head by Alice (12:00:01)", "Bob" + by + "glowa" + by + by},
        {"Bob waves (12:00:01)", "Bob" + by + by + by},
        {"Bob (1)", "Bob" + by + by + by},
    };
    // killRecord takes the victim and the tail and cuts the tail's last 11 characters. For
    // example, " (12:00:01)" is exactly 11 characters, and "Bob (1)", at 7 characters, is cut to
    // empty.
    for (const Case& c : cases) {
        std::string tail = c.tail;
        // A line of no known form still gives the victim followed by three empty fields. A killer
        // without a bracket gives an empty weapon.
        EXPECT_EQ(killRecord("Bob", tail), c.record) << c.tail;
        EXPECT_EQ(tail, c.tail.size() > 11 ? c.tail.substr(0, c.tail.size() - 11) : "") << c.tail;
    }
}

TEST(KillFeed, RecordsFollowEachOtherOnOneLineWhileRankingIsOn)
{
    LogRig rig;
    rig.joins(1, "Bob");
    rig.joins(2, "Alice");
    // With ranking off, a death writes nothing.
    rig.log({"Bob was shot in the head by Alice [M16A2] (12:00:01)"});
    EXPECT_FALSE(files::exists(rig.dir / "staty.nie_tykac")) << "ranking is off";
    rig.check(ctl::ranking, true);
    // Records are appended with no line break between them, each closed by ten plus signs. The
    // connect and join lines add nothing.
    rig.log({"Bob was shot in the head by Alice [M16A2] (12:00:01)", "Alice suicided (12:00:02)",
             "Popped new networkID for joining client: [1] [10.0.0.2:1]", "Bob has joined the game[0]"});
    EXPECT_EQ(rig.file("staty.nie_tykac"),
              "Bob----------glowa----------Alice----------M16A2++++++++++Alice----------suicide++++++++++")
        << "a join line makes no record";
}

TEST(KillFeed, NoPlayerTextCarriesTheRecordMarksIntoTheFile)
{
    // A hyphen or plus sign beside another one, or at either end of a name,
    // killer or weapon, becomes "_"; single ones inside stay.
    struct Case {
        std::string victim;
        std::string tail;
        std::string record;
    };
    const std::string by = "----------";
    const std::vector<Case> cases = {
        {"Jean-Luc", "Jean-Luc was shot in the head by C+D [PSG-1] (12:00:01)",
         "Jean-Luc" + by + "glowa" + by + "C+D" + by + "PSG-1"},
        {"Bob----------x", "Bob----------x suicided (12:00:01)", "Bob__________x" + by + "suicide"},
        {"++++++++++Eve", "++++++++++Eve was stabbed to death by -Al+ (12:00:01)",
         "__________Eve" + by + "noz" + by + "_Al_" + by + "COMBAT KNIFE"},
        {"A-", "A- was shot in the head by +-x-+ [M16++] (12:00:01)",
         "A_" + by + "glowa" + by + "__x__" + by + "M16__"},
        {"-+", "-+ was blown to smithereens by a--b (12:00:01)", "__" + by + "suicide" + by + "a__b" + by + "GRENADE"},
    };
    // For example, the ten hyphens in "Bob----------x" become ten underscores, the ends of "-Al+"
    // become "_Al_", and "M16++" becomes "M16__". A single hyphen inside "Jean-Luc" or "PSG-1"
    // stays.
    for (const Case& c : cases) {
        std::string tail = c.tail;
        EXPECT_EQ(killRecord(c.victim, tail), c.record) << c.tail;
    }

    // The file read back: one record per end mark, each with its own fields.
    LogRig rig;
    rig.check(ctl::ranking, true);
    rig.joins(1, "Bob++++");
    rig.joins(2, "x----------glowa----------y");
    rig.log({"Bob++++ suicided (12:00:01)",
             "x----------glowa----------y was shot in the head by Bob++++ [M16A2] (12:00:02)"});
    // Bob++++ turns into Bob____ both as the suicide's victim and as the killer in the second
    // record.
    const std::string file = rig.file("staty.nie_tykac");
    EXPECT_EQ(file, "Bob____" + by + "suicide" + "++++++++++" + "x__________glowa__________y" + by + "glowa" + by +
                        "Bob____" + by + "M16A2" + "++++++++++");
}

} // namespace
} // namespace vardomir::testing
