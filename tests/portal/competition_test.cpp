// The rules of an event, without a server, on both back ends: the sample
// rally from its route and task, three pilots' hand-ins, a judge's decision
// that changes the ranking, a protest and its answer, final results and a
// revision; what is refused and leaves nothing behind; and what survives a
// crash between keeping and scoring.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include "backends.h"
#include "competition.h"
#include "decisions.h"
#include "document.h"
#include "files.h"
#include "output.h"
#include "pilot_name.h"
#include "route.h"
#include "samples.h"
#include "score.h"
#include "secrets.h"
#include "task.h"

namespace portal::testing {
namespace {

using namespace portal::competition;
using store::Db;

// Seconds in a day. Times here are seconds since 1970, so kStart + kDay is 2026-07-15 12:00 UTC.
constexpr std::int64_t kDay = 86400;
// 2026-07-14 12:00 UTC.
constexpr std::int64_t kStart = 1784030400;

// The files of a zip, by name.
std::map<std::string, std::string> unzipped(const std::string &zip) {
    // Reads entries in archive order until the first header that is not ARCHIVE_OK, which is the
    // end of the zip or an error. A zip that breaks off therefore gives a shorter map, and one
    // that does not open gives an empty map and a test failure; callers check that the names they
    // need are there.
    std::map<std::string, std::string> files;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
    archive_entry *entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // The buffer takes its size from the entry's header before the data is read into it;
        // std::string holds binary files as well as text.
        std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        archive_read_data(a, bytes.data(), bytes.size());
        files[archive_entry_pathname(entry)] = bytes;
    }
    archive_read_free(a);
    return files;
}

// The fixture runs each test on a new database with a clock the test sets by hand. Nothing here
// waits: a test adds seconds to now, and the Competition sees the later time at its next look at
// the clock. Tests act through competition and look behind it through store when they need to see,
// or to plant, what the database holds.
class CompetitionTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the secrets started.
        ASSERT_TRUE(secrets::start());
        store = freshStore(GetParam());
        work = std::make_unique<TempFolder>();
        Settings settings;
        settings.workFolder = work->path;
        // The lambda captures this and reads the member at each call, so a change to now reaches a
        // Competition that was built earlier.
        settings.clock = [this] { return now; };
        competition = std::make_unique<Competition>(*store, settings);
        // The organiser comes first: makeActor uses this member as the one who adds the judge.
        organiser = makeActor("Organiser", store::Role::Organiser);
        judge = makeActor("Judge", store::Role::Judge);
    }

    Actor makeActor(const std::string &name, store::Role role) {
        // The first organiser is added with no acting account, since none exists yet; other roles
        // are added in the organiser's name. The returned password is dropped, as these actors are
        // used without logging in.
        competition->addAccount(role == store::Role::Organiser ? nullptr : &organiser, name, role);
        // addAccount gives back a password and not an id, so the account is looked up by its name
        // to learn the id.
        const auto account = store->read([&](Db &db) { return db.accountByName(name); });
        return {account->id, name, role, false};
    }

    // The sample rally as a draft, its window from now for a day, protests
    // for a day more.
    std::int64_t sampleDraft() {
        // Opening now, closing at kStart + 86400 and ending protests at kStart + 172800, when now
        // is still kStart. Tests reach each phase by adding kDay once or twice.
        NewEvent e;
        e.taskBytes = sampleTask();
        e.routeBytes = sampleRoute();
        e.opensAt = now;
        e.closesAt = now + kDay;
        e.protestDeadline = now + 2 * kDay;
        return competition->createEvent(organiser, e);
    }

    // The sample rally, open from now for a day, protests for a day more.
    std::int64_t sampleEvent() {
        // Adds the judge to the event before opening it; without that step decide and judgePage
        // refuse the judge as Forbidden.
        const std::int64_t id = sampleDraft();
        competition->addJudge(organiser, id, judge.name);
        competition->openEvent(organiser, id);
        return id;
    }

    std::map<std::string, PilotLink> samplePilots(std::int64_t eventId) {
        // Keyed by pilot name for the tests' lookups. operator[] on the result makes an empty link
        // for a name that is not listed, so a misspelt pilot shows up as a refused link and not as
        // a missing key.
        std::map<std::string, PilotLink> links;
        for (const PilotLink &l : competition->addPilots(
                 organiser, eventId, {{"alpha", "", ""}, {"bravo", "", ""}, {"charlie", "", ""}}))
            links[l.name] = l;
        return links;
    }

    // The ranking as "pilot total" lines in order.
    std::vector<std::string> order(std::int64_t eventId) {
        // A row with rank 0 has no place in the ranking and shows its status in place of its
        // total: "alpha 439" when scored, "alpha not scored" when not. The ranking is asked for as
        // the organiser, and several tests do so before the results are published.
        std::vector<std::string> out;
        for (const Row &r : competition->ranking(&organiser, eventId).rows)
            out.push_back(r.pilot + " " + (r.rank ? std::to_string(r.total) : r.status));
        return out;
    }

    int handinCount() {
        // Counts the table's rows directly, over the events of the whole database, so a hand-in
        // that the pages would not show is counted too.
        return static_cast<int>(store->read([](Db &db) {
            long long n = 0;
            db.session() << "SELECT COUNT(*) FROM handin", soci::into(n);
            return n;
        }));
    }

    // Expects fn to be refused with why, naming field.
    template <class F> void expectRefused(Why why, const std::string &field, F &&fn) {
        // Passes only when fn throws Refused with both the reason and the field expected; an empty
        // field means that the refusal points at no input. Another type of exception is not caught
        // and fails the test. The failures here are not fatal, so a loop over cases goes on to the
        // next one.
        try {
            fn();
            ADD_FAILURE() << "not refused (field " << field << ")";
            return;
        } catch (const Refused &r) {
            EXPECT_EQ(r.why(), why) << r.what();
            EXPECT_EQ(r.field(), field) << r.what();
        }
    }

    // Members are destroyed from the last to the first: competition goes before the work folder
    // and the store it was built on.
    std::int64_t now = kStart;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<TempFolder> work;
    std::unique_ptr<Competition> competition;
    Actor organiser, judge;
};

// Follows one event through its phases: three hand-ins, a decision, publication, a protest and its
// answer, final results, then a decision after the end. The order matters, as each refusal checked
// on the way depends on the clock and on what has been done so far.
TEST_P(CompetitionTest, TheWholeEventFromHandInToARevisionOfTheFinalResults) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    for (const std::string pilot : {"alpha", "bravo", "charlie"}) {
        const Receipt receipt = competition->handIn(links[pilot].token, sampleDocument(pilot));
        ASSERT_TRUE(receipt.result);
        // The result can be present and still carry an error, when the hand-in was kept but its
        // scoring failed; both are checked before the sheet and the map are read.
        ASSERT_FALSE(receipt.result->error) << *receipt.result->error;
        EXPECT_FALSE(receipt.result->sheetPdf.empty());
        EXPECT_EQ(receipt.result->sheetPdf.substr(0, 5), "%PDF-");
        // A PNG file begins with the byte 0x89, and the letters "PNG" follow it, hence the offset
        // of 1.
        EXPECT_EQ(receipt.result->mapPng.substr(1, 3), "PNG");
    }
    // Points are penalties: the lowest total comes first.
    EXPECT_EQ(order(event), (std::vector<std::string>{"bravo 434", "alpha 439", "charlie 534"}));

    // The pilot's page: the provisional score and the lines at once.
    const PilotPage alpha = competition->pilotPage(links["alpha"].token);
    ASSERT_TRUE(alpha.result);
    EXPECT_EQ(alpha.result->total, 439);
    const auto photo35 = std::find_if(alpha.lines.begin(), alpha.lines.end(),
                                      [](const Line &l) { return l.line == "photo 35"; });
    ASSERT_NE(photo35, alpha.lines.end());
    EXPECT_EQ(photo35->points, 15);
    EXPECT_EQ(photo35->rule, "photo 35 saisie à 0,70 NM de sa position : 15");

    // A judge overrules alpha's photo 35: the ranking changes.
    const std::int64_t handin = alpha.handins.front().id;
    // Moves the clock off the time of the hand-ins, so that decidedAt below can match only the
    // time of the decision.
    now += 60;
    // Written with a capital P and kept as "photo 35": the name of a line is matched whatever its
    // case and stored in the form the score uses.
    competition->decide(judge, handin, "Photo 35", 0, "seen on the pilot's video");
    // Alpha loses the 15 points of the photo, 439 - 15 = 424, and passes bravo at 434.
    EXPECT_EQ(order(event), (std::vector<std::string>{"alpha 424", "bravo 434", "charlie 534"}));
    const PilotPage decided = competition->judgePage(judge, alpha.pilot.id);
    ASSERT_EQ(decided.decisions.size(), 1u);
    const store::Decision &d = decided.decisions.front();
    EXPECT_EQ(d.line, "photo 35");
    EXPECT_EQ(d.oldPoints, 15);
    EXPECT_EQ(d.points, 0);
    EXPECT_EQ(d.judgeName, "Judge");
    EXPECT_EQ(d.decidedAt, now);
    EXPECT_EQ(d.reason, "seen on the pilot's video");
    const auto line = std::find_if(decided.lines.begin(), decided.lines.end(),
                                   [](const Line &l) { return l.line == "photo 35"; });
    // A decision does not overwrite the score's own points: automatic stays 15 beside the 0 that
    // counts, so a page can show both.
    EXPECT_EQ(line->automatic, 15);
    EXPECT_EQ(line->points, 0);

    // Published, a pilot protests against a line and the judge answers.
    expectRefused(Why::Conflict, "", [&] { competition->publish(organiser, event); });
    // One minute past the close, as now was already kStart + 60. Protests can still be made for
    // almost a day.
    now += kDay;
    competition->publish(organiser, event);
    const std::int64_t protest =
        competition->protest(links["bravo"].token, "checkpoint TP3", "I answered correctly");
    // Refused here with the protest open, and again after its answer, because the protest deadline
    // has not passed yet. Finalising waits for both.
    expectRefused(Why::Conflict, "", [&] { competition->finalise(organiser, event); });
    competition->answer(judge, protest, "The document says CP INCORRECTE", std::nullopt);
    expectRefused(Why::Conflict, "", [&] { competition->finalise(organiser, event); });
    // Now kStart + 172860, one minute past the protest deadline.
    now += kDay;
    competition->finalise(organiser, event);
    // Read with no actor at all, as a visitor would see it.
    Ranking final = competition->ranking(nullptr, event);
    EXPECT_EQ(final.phase, Phase::Final);
    EXPECT_EQ(final.revision, 1);
    // Finalising stores a snapshot of the results. It is kept here to compare with the same
    // snapshot after the correction.
    const auto first = store->read([&](Db &db) { return db.snapshots(event); });
    ASSERT_EQ(first.size(), 1u);

    // A correction after finalisation: a new revision, the first untouched.
    now += 60;
    const std::int64_t charlie =
        competition->judgePage(judge, links["charlie"].pilotId).handins.front().id;
    // The line "other" takes a negative number, which a scored line refuses. It brings charlie
    // from 534 to 534 - 200 = 334 and so to first place.
    competition->decide(judge, charlie, "other", -200, "bonus for the best log");
    final = competition->ranking(nullptr, event);
    // The decision alone made the new revision; nobody finalised the event a second time.
    EXPECT_EQ(final.revision, 2);
    EXPECT_EQ(order(event), (std::vector<std::string>{"charlie 334", "alpha 424", "bravo 434"}));
    const auto both = store->read([&](Db &db) { return db.snapshots(event); });
    ASSERT_EQ(both.size(), 2u);
    // Snapshots come oldest first, and the first has the same content as before the correction. A
    // revision is added beside it and does not replace it.
    EXPECT_EQ(both[0].content, first[0].content);
    EXPECT_EQ(both[0].reason, "final results");
    // The second snapshot's reason contains the judge's own words, so readers of the revision can
    // see why it was made. The search leaves the rest of the wording free.
    EXPECT_NE(both[1].reason.find("bonus for the best log"), std::string::npos);
}

// Scores the downloaded bundle again with the judge's library alone and compares totals with the
// portal's. It covers the whole chain: what is written to the zip, how the decisions file escapes
// text, and the scoring itself.
TEST_P(CompetitionTest, TheBundleScoresOfflineToThePortalsPoints) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    for (const std::string pilot : {"alpha", "bravo"})
        competition->handIn(links[pilot].token, sampleDocument(pilot));
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    // The reason holds what a TOML string must escape, quotes, a newline and a backslash, and a
    // letter of two bytes. The change itself takes alpha from 439 to 424, so a decision lost on
    // the way would show in the total.
    competition->decide(judge, handin, "photo 35", 0,
                        "a reason with \"quotes\",\nnew lines \\ and é");
    // Now exactly closesAt, which already counts as closed.
    now += kDay;
    competition->publish(organiser, event);
    const Download zip = competition->eventFile(nullptr, event, "bundle.zip");
    auto files = unzipped(zip.bytes);
    // Stops here when a file is absent: files[...] below would otherwise create an empty one, and
    // the reader's error would hide the real cause.
    ASSERT_TRUE(files.count("task.toml") && files.count("rally-route.kml") &&
                files.count("alpha.kml") && files.count("bravo.kml") &&
                files.count("decisions.toml") && files.count("VERSION"));
    // What navtrak-judge --decisions does with the bundle.
    judge::Task task;
    judge::Route route;
    std::string error;
    ASSERT_TRUE(judge::parseTask("task.toml", files["task.toml"], &task, &error)) << error;
    // The order is fixed: the task must be read first because it names the route's file, and
    // matchRoute needs both.
    ASSERT_TRUE(judge::parseRoute(task.route, files[task.route], &route, &error)) << error;
    ASSERT_TRUE(judge::matchRoute(task, route, &error)) << error;
    std::vector<judge::Decision> decisions;
    ASSERT_TRUE(
        judge::parseDecisions("decisions.toml", files["decisions.toml"], &decisions, &error))
        << error;
    for (const Row &row : competition->ranking(nullptr, event).rows) {
        // Charlie handed nothing in, so that row has no rank and there is no document to score.
        if (row.rank == 0)
            continue;
        navtrak::Document document;
        ASSERT_TRUE(navtrak::readDocumentBytes(files[row.pilot + ".kml"], row.pilot + ".kml",
                                               &document, &error))
            << error << " (" << files[row.pilot + ".kml"].size() << " bytes)";
        judge::PilotResult offline = judge::score(task, route, document, row.pilot);
        // The full list is passed for each pilot, and each decision carries the name of its pilot.
        // Bravo's result must therefore come out unchanged by alpha's decision.
        ASSERT_TRUE(judge::applyDecisions(&offline, decisions, "decisions.toml", &error)) << error;
        EXPECT_EQ(offline.total, row.total) << row.pilot;
    }
}

// Walks one event through its states and tries to publish in each: draft, open, closed, published,
// final. Each message must tell the organiser what stands in the way, and the state moves on
// between the calls.
TEST_P(CompetitionTest, PublishingSaysWhyItCannotInEveryState) {
    // What stops a publication, as the organiser reads it.
    auto refusal = [&](std::int64_t event) -> std::string {
        // Gives back the text of the refusal, or "published" when nothing was thrown. The call is
        // a real one: when it succeeds the event is published, and the next call meets that state.
        try {
            competition->publish(organiser, event);
        } catch (const Refused &r) {
            EXPECT_EQ(r.why(), Why::Conflict) << r.what();
            return r.what();
        }
        return "published";
    };
    const std::int64_t event = sampleDraft();
    EXPECT_NE(refusal(event).find("the event is a draft: open it"), std::string::npos);
    competition->openEvent(organiser, event);
    EXPECT_NE(refusal(event).find("the hand-in window is still open"), std::string::npos);
    now += kDay;
    EXPECT_EQ(refusal(event), "published");
    EXPECT_NE(refusal(event).find("the results are published already"), std::string::npos);
    // Exactly the protest deadline, kStart + 172800: finalising is allowed from that second on.
    now += kDay;
    competition->finalise(organiser, event);
    EXPECT_NE(refusal(event).find("the results are final already"), std::string::npos);
}

// Checks both ends of the window to the second. It includes opensAt and excludes closesAt: with an
// opening at kStart + 3600, a hand-in at 3600 is taken, one at 86399 is taken and one at 86400 is
// refused.
TEST_P(CompetitionTest, AHandInOutsideTheWindowIsRefusedAndNothingKept) {
    NewEvent e;
    e.taskBytes = sampleTask();
    e.routeBytes = sampleRoute();
    // Opens an hour from now, so the event can be open in name while its window is not. The first
    // refusal meets a draft, the second an opened event that is too early.
    e.opensAt = now + 3600;
    e.closesAt = now + kDay;
    e.protestDeadline = now + kDay;
    const std::int64_t event = competition->createEvent(organiser, e);
    auto links = samplePilots(event);
    const std::string doc = sampleDocument("alpha");
    expectRefused(Why::Conflict, "document",
                  [&] { competition->handIn(links["alpha"].token, doc); });
    competition->openEvent(organiser, event);
    expectRefused(Why::Conflict, "document",
                  [&] { competition->handIn(links["alpha"].token, doc); });
    now += 3600; // the window opens: at its first second
    // The same bytes are handed in twice, here and at the last second. They make two hand-ins: an
    // equal document is not merged with the earlier one.
    competition->handIn(links["alpha"].token, doc);
    now = e.closesAt - 1; // its last second
    competition->handIn(links["alpha"].token, doc);
    now = e.closesAt; // closed
    expectRefused(Why::Conflict, "document",
                  [&] { competition->handIn(links["alpha"].token, doc); });
    // Two were taken and three refused, so a refused one left no row.
    EXPECT_EQ(handinCount(), 2);
    // Both kept; the latest counts.
    const PilotPage page = competition->pilotPage(links["alpha"].token);
    ASSERT_EQ(page.handins.size(), 2u);
    // Hand-ins are listed newest first. Other tests rely on this when they take handins.front() as
    // the one that counts.
    EXPECT_GT(page.handins[0].id, page.handins[1].id);
}

// Offers files that are not a flight document and expects each to be refused as Invalid on the
// field "document". The event is open and the link is good, so nothing but the content can be the
// reason.
TEST_P(CompetitionTest, HostileDocumentsAreRefusedBeforeAnythingIsKept) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    const std::string token = links["alpha"].token;
    // In the entity case a is 10 letters, b is ten of a and c is ten of b, so the name would
    // expand to 1000 letters. The last case is 67,108,865 bytes, one more than 64 MiB, which pins
    // the limit from above.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"a KMZ archive", std::string("PK\x03\x04", 4) + std::string(200, 'x')},
        {"an entity bomb",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n"
         "<kml "
         "xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>&c;</name></Document></kml>"},
        {"the route", sampleRoute()},
        {"the task", sampleTask()},
        {"larger than 64 MiB", std::string((64u << 20) + 1, ' ')},
    };
    for (const auto &c : cases) {
        // Written out instead of calling expectRefused, so that each failure names the case it
        // belongs to.
        try {
            competition->handIn(token, c.bytes);
            ADD_FAILURE() << c.what << ": taken";
        } catch (const Refused &r) {
            EXPECT_EQ(r.why(), Why::Invalid) << c.what;
            EXPECT_EQ(r.field(), "document") << c.what;
        }
    }
    // Counted once after the loop: a single row left by any of the cases would show.
    EXPECT_EQ(handinCount(), 0);
}

// The token in a link is what gives access, so a page must belong to the token's pilot and to
// nobody else, and a token must stop working once it is replaced.
TEST_P(CompetitionTest, ALinkOpensOnlyItsPilotsHandIn) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    const PilotPage bravo = competition->pilotPage(links["bravo"].token);
    EXPECT_EQ(bravo.pilot.name, "bravo");
    EXPECT_TRUE(bravo.handins.empty());
    std::string forged = links["alpha"].token;
    // Changes one character to a letter it surely was not, keeping the length and the form of a
    // token. The refusal then comes from the lookup and not from the shape of the text.
    forged[10] = forged[10] == 'A' ? 'B' : 'A';
    for (const std::string &t : {forged, std::string("../../etc/passwd"), std::string()})
        expectRefused(Why::NotFound, "link", [&] { competition->pilotPage(t); });
    // A new link: the old one opens nothing more.
    const PilotLink fresh = competition->newLink(organiser, links["alpha"].pilotId);
    // The replaced token is refused in the same way as one that never existed.
    expectRefused(Why::NotFound, "link", [&] { competition->pilotPage(links["alpha"].token); });
    // Hand-ins belong to the pilot and not to the link, so the one made through the old link is
    // still there.
    EXPECT_EQ(competition->pilotPage(fresh.token).handins.size(), 1u);
    // The link is kept as its hash only.
    const auto pilot = store->read([&](Db &db) { return db.pilot(links["alpha"].pilotId); });
    // Hashing the token again gives the stored value: the same token must always have the same
    // hash, or a link could not be found by it.
    EXPECT_EQ(pilot->linkHash, secrets::tokenHash(fresh.token));
}

// Uses two events, one with the judge on it and one without, and tries to act across the line
// between them. Roles and membership are both checked: being a judge somewhere, or the organiser
// of the event, does not give the right to decide.
TEST_P(CompetitionTest, AJudgeChangesNothingOfAnEventTheyDoNotJudge) {
    const std::int64_t judged = sampleEvent();
    NewEvent e;
    e.taskBytes = sampleTask();
    e.routeBytes = sampleRoute();
    e.opensAt = now;
    e.closesAt = now + kDay;
    e.protestDeadline = now + kDay;
    // Built by hand and not with sampleEvent, which would add the judge to it.
    const std::int64_t other = competition->createEvent(organiser, e);
    competition->openEvent(organiser, other);
    auto links = samplePilots(other);
    samplePilots(judged);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    expectRefused(Why::Forbidden, "",
                  [&] { competition->decide(judge, handin, "photo 35", 0, "x"); });
    // Reading is refused as well as deciding: the judge's page of a pilot is open only to a judge
    // of that event.
    expectRefused(Why::Forbidden, "",
                  [&] { competition->judgePage(judge, links["alpha"].pilotId); });
    // An organiser who does not judge it decides nothing either.
    expectRefused(Why::Forbidden, "",
                  [&] { competition->decide(organiser, handin, "photo 35", 0, "x"); });
    // A judge cannot organise.
    expectRefused(Why::Forbidden, "", [&] { competition->publish(judge, judged); });
    // The judge cannot get in by adding themselves to the event.
    expectRefused(Why::Forbidden, "", [&] { competition->addJudge(judge, other, judge.name); });
    // A refused decision must leave no row, whoever tried to make it.
    EXPECT_TRUE(store->read([&](Db &db) { return db.decisionsOfEvent(other).empty(); }));
}

TEST_P(CompetitionTest, NobodyDecidesOnTheirOwnResult) {
    const std::int64_t event = sampleEvent();
    // The third value names an account, which ties this pilot to the judge. Since sampleEvent has
    // made that judge one of the event's, the refusal below can come only from the result being
    // their own.
    const auto links = competition->addPilots(organiser, event, {{"Judge", "", "Judge"}});
    competition->handIn(links[0].token, sampleDocument("alpha"));
    const std::int64_t handin = competition->pilotPage(links[0].token).handins.front().id;
    expectRefused(Why::Forbidden, "",
                  [&] { competition->decide(judge, handin, "photo 35", 0, "x"); });
    EXPECT_TRUE(store->read([&](Db &db) { return db.decisionsOfEvent(event).empty(); }));
}

// Decisions are checked before they are stored, by the same rules as the judge's decisions file.
// Each case breaks one rule, and the field in the refusal says which input to correct.
TEST_P(CompetitionTest, ADecisionTheJudgesReaderRefusesIsRefusedWithItsField) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    // A scored line takes no negative points, and 1'000'001 is too many. A reason must not be
    // empty or hold a bell character, though newlines are accepted in it; the name of a line takes
    // none. Photo 77 and gate TP9 are well formed but do not occur in this pilot's result or this
    // route.
    const struct {
        std::string line;
        int points;
        std::string reason, field;
    } cases[] = {
        {"photo 35", -5, "a bonus on a scored line", "points"},
        {"photo 35", 1'000'001, "too many", "points"},
        {"photo 35", 0, "", "reason"},
        {"photo 35", 0, "a bell \a", "reason"},
        {"photo 77", 0, "a photo the pilot has not", "line"},
        {"gate TP9", 0, "a gate the route has not", "line"},
        {"'; DROP TABLE decision; --", 0, "SQL", "line"},
        {"photo\n35", 0, "a new line", "line"},
    };
    for (const auto &c : cases)
        expectRefused(Why::Invalid, c.field,
                      [&] { competition->decide(judge, handin, c.line, c.points, c.reason); });
    // Looked at before the next hand-in, so it covers the cases above and nothing else.
    EXPECT_TRUE(store->read([&](Db &db) { return db.decisionsOfEvent(event).empty(); }));
    // A decision on a hand-in that no longer counts.
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    // The new hand-in has taken the old one's place. The input is well formed this time, so the
    // refusal is a Conflict on the hand-in and not Invalid.
    expectRefused(Why::Conflict, "handin",
                  [&] { competition->decide(judge, handin, "photo 35", 0, "late"); });
}

// Decisions are only added. The latest on a line is the one that counts, and the earlier ones stay
// as the record of what was decided.
TEST_P(CompetitionTest, ADecisionIsUndoneByALaterOneAndNeverDeleted) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    competition->decide(judge, handin, "photo 35", 0, "seen");
    competition->decide(judge, handin, "photo 35", 15, "not seen after all");
    const PilotPage page = competition->pilotPage(links["alpha"].token);
    // Back to the score's own total: 439, then 424 after the first decision, then 439 again.
    EXPECT_EQ(page.result->total, 439);
    ASSERT_EQ(page.decisions.size(), 2u);
    // oldPoints is what stood just before the decision, here the 0 of the first one, and not the
    // 15 the score gave. Decisions are listed oldest first.
    EXPECT_EQ(page.decisions[1].oldPoints, 0);
    EXPECT_EQ(page.decisions[1].points, 15);
}

// Plants in the database the two states that a crash can leave, each by a write that goes round
// Competition, and checks that recover finishes the work. The ranking must show the old state
// until then.
TEST_P(CompetitionTest, AHandInKeptButNotScoredIsScoredAtTheNextStart) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    // What a crash between keeping and scoring leaves: the hand-in alone.
    const std::string doc = sampleDocument("alpha");
    // The hand-in and its document go in within one write, as a kept hand-in has both. What
    // insertHandin returns ties the document to it. No result is stored.
    store->write([&](Db &db) {
        db.insertHandinDocument(
            db.insertHandin({0, links["alpha"].pilotId, "", files::sha256Hex(doc),
                             static_cast<std::int64_t>(doc.size()), now}),
            doc);
    });
    EXPECT_EQ(order(event)[0], "alpha not scored");
    const RecoveryReport report = competition->recover();
    EXPECT_EQ(report.scored, 1);
    EXPECT_EQ(order(event)[0], "alpha 439");
    // And a decision committed whose rescoring never ran.
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    // Stores the decision without the rescoring that decide would do: 0 points in place of 15.
    store->write([&](Db &db) {
        db.insertDecision({0, event, links["alpha"].pilotId, handin, "photo 35", 0, 15, "seen",
                           judge.id, judge.name, now, std::nullopt});
    });
    // The ranking reads the stored result, so a decision alone does not move it. After recover the
    // total is 439 - 15 = 424.
    EXPECT_EQ(order(event)[0], "alpha 439");
    EXPECT_EQ(competition->recover().rescored, 1);
    EXPECT_EQ(order(event)[0], "alpha 424");
}

// Each line carries its rule as the sheet words it; a result stored before
// lines had rules still shows its lines and points, with no rule.
TEST_P(CompetitionTest, EachLineHasItsRuleAndAnEarlierResultShowsWithout) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    const PilotPage page = competition->pilotPage(links["alpha"].token);
    // Guards the loop below, which would pass on an empty list without checking anything.
    ASSERT_FALSE(page.lines.empty());
    for (const Line &l : page.lines)
        EXPECT_FALSE(l.rule.empty()) << l.line;

    const std::int64_t handin = page.handins.front().id;
    store->write([&](Db &db) {
        // Makes an earlier result out of a current one: the stored lines are JSON, and taking the
        // "rule" key out of each leaves what was stored before rules existed.
        store::Result earlier = *db.result(handin);
        nlohmann::json lines = nlohmann::json::parse(earlier.linesJson);
        for (nlohmann::json &l : lines)
            l.erase("rule");
        earlier.linesJson = lines.dump();
        // ASSERT_TRUE returns from the lambda and not from the test; the failure is recorded and
        // the test goes on to the page below.
        ASSERT_TRUE(db.upsertResult(earlier));
    });
    // The page is made from the stored lines and does not score again, so the missing rules stay
    // missing and come out as empty text.
    const PilotPage shown = competition->pilotPage(links["alpha"].token);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(shown.lines.size(), page.lines.size());
    for (std::size_t i = 0; i < shown.lines.size(); ++i) {
        EXPECT_EQ(shown.lines[i].line, page.lines[i].line);
        EXPECT_EQ(shown.lines[i].points, page.lines[i].points);
        EXPECT_EQ(shown.lines[i].rule, "");
    }
}

// The briefing is dated by the event it is made of, never by the clock: the
// same event gives the same bytes on any day, from any portal process.
TEST_P(CompetitionTest, TheBriefingIsDatedByItsEventNotByTheClock) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    const Download first = competition->briefing(links["alpha"].token, "briefing.pdf");
    ASSERT_EQ(first.bytes.substr(0, 5), "%PDF-");
    // The search works on the raw bytes, so the PDF's date must be written uncompressed. The
    // pattern stops before the time zone.
    EXPECT_NE(first.bytes.find("/CreationDate (20260714120000"), std::string::npos)
        << "the event's creation, 2026-07-14 12:00 UTC, as the PDF's date";

    // Three days and 17 seconds: the day and the seconds both change, so a date taken from the
    // clock would alter the bytes.
    now += 3 * kDay + 17;
    Settings settings;
    settings.workFolder = work->path;
    settings.clock = [this] { return now; };
    // A second Competition on the same store, as after a restart. It has none of what the first
    // may hold in memory, so equal bytes must come from the event itself.
    Competition later(*store, settings);
    const Download again = later.briefing(links["alpha"].token, "briefing.pdf");
    // Compared with == inside EXPECT_TRUE, so that a failure prints the message and not two whole
    // PDF files.
    EXPECT_TRUE(again.bytes == first.bytes) << "the same event, another day: other bytes";
    EXPECT_TRUE(later.briefing(links["alpha"].token, "route.kml").bytes ==
                competition->briefing(links["alpha"].token, "route.kml").bytes);
}

// A failure after the hand-in is kept must not cost the pilot the hand-in: it is reported in the
// receipt, not thrown, and the scoring is done later.
TEST_P(CompetitionTest, AFailureToDrawKeepsTheHandInAndTheNextStartScoresIt) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    // The sheets' folder is gone: scoring fails after the hand-in is kept.
    const std::filesystem::path folder = work->path;
    // Removed under the running Competition, so the hand-in is still taken and stored before
    // scoring needs the folder.
    std::filesystem::remove_all(folder);
    const Receipt receipt = competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    ASSERT_TRUE(receipt.result);
    // The receipt has a result whose error is set. A caller that tests only for a result would
    // take this for a score.
    ASSERT_TRUE(receipt.result->error);
    EXPECT_EQ(handinCount(), 1);
    EXPECT_EQ(order(event)[0], "alpha not scored");
    // With the folder back, recover tries again the hand-in that failed. An earlier error does not
    // count as scored.
    std::filesystem::create_directories(folder);
    EXPECT_EQ(competition->recover().scored, 1);
    EXPECT_EQ(order(event)[0], "alpha 439");
}

// Recovery must also reach events that are already final: there a late decision changes published
// results, so the rescoring alone is not enough and a new revision has to record it.
TEST_P(CompetitionTest, AFinalEventMissingADecisionGetsItsRevisionAtTheNextStart) {
    const std::int64_t event = sampleEvent();
    auto links = samplePilots(event);
    competition->handIn(links["alpha"].token, sampleDocument("alpha"));
    // Exactly the protest deadline, which is also past the close, so publishing and finalising can
    // follow each other without moving the clock.
    now += 2 * kDay;
    competition->publish(organiser, event);
    competition->finalise(organiser, event);
    const std::int64_t handin = competition->pilotPage(links["alpha"].token).handins.front().id;
    // Stored behind Competition after the final results, as if the process had stopped right after
    // the decision was committed.
    store->write([&](Db &db) {
        db.insertDecision({0, event, links["alpha"].pilotId, handin, "photo 35", 0, 15, "seen",
                           judge.id, judge.name, now, std::nullopt});
    });
    const RecoveryReport report = competition->recover();
    EXPECT_EQ(report.rescored, 1);
    EXPECT_EQ(report.revisions, 1);
    const Ranking r = competition->ranking(nullptr, event);
    // Revision 1 came from finalise and revision 2 from recover, with alpha at 439 - 15 = 424.
    EXPECT_EQ(r.revision, 2);
    EXPECT_EQ(r.rows[0].total, 424);
    // A second run finds nothing left to do, so restarting again and again does not pile up
    // revisions.
    EXPECT_EQ(competition->recover().revisions, 0);
}

// Both files are read and matched at creation, so a fault in them reaches the organiser then and
// not at the first hand-in. The field says which of the two files to look at.
TEST_P(CompetitionTest, AnEventIsMadeOnlyOfATaskAndRouteTheJudgeReads) {
    // message is searched for inside the refusal's text. The document as a route has an empty one,
    // which is found in any text, so that case checks the field alone. The gate TP7 is a fault
    // between two files that are each readable; it is put on the task.
    const struct {
        const char *what;
        std::string task, route, field, message;
    } cases[] = {
        {"the route as the task", sampleRoute(), sampleRoute(), "task", "task.toml:"},
        {"the task as the route", sampleTask(), sampleTask(), "route", "rally-route.kml:"},
        {"a document as the route", sampleTask(), sampleDocument("alpha"), "route", ""},
        {"a route in another folder",
         "route = \"../../etc/passwd\"\nspeed_kt = 100\nsp_time = \"0:01:00\"\n", sampleRoute(),
         "task", "task.toml:1: route: name the route by its file name alone"},
        {"a gate the route has not", sampleTask() + "\n[gates.TP7]\ntime = \"0:05:00\"\n",
         sampleRoute(), "task", "TP7"},
        {"no task", "", sampleRoute(), "task", "task: no file given"},
    };
    for (const auto &c : cases) {
        NewEvent e;
        e.taskBytes = c.task;
        e.routeBytes = c.route;
        e.opensAt = now;
        e.closesAt = now + kDay;
        e.protestDeadline = now + kDay;
        try {
            competition->createEvent(organiser, e);
            ADD_FAILURE() << c.what << ": made";
        } catch (const Refused &r) {
            EXPECT_EQ(r.field(), c.field) << c.what << ": " << r.what();
            EXPECT_NE(std::string(r.what()).find(c.message), std::string::npos)
                << c.what << ": " << r.what();
        }
    }
    NewEvent e;
    e.taskBytes = sampleTask();
    e.routeBytes = sampleRoute();
    e.opensAt = now;
    e.closesAt = now;
    e.protestDeadline = now;
    // A window that closes at the second it opens is empty and is refused on "closes".
    expectRefused(Why::Invalid, "closes", [&] { competition->createEvent(organiser, e); });
    e.closesAt = now + 1;
    // The window is now one second long, but protests would end before it closes. A deadline equal
    // to the close is accepted, as other tests here use it.
    expectRefused(Why::Invalid, "deadline", [&] { competition->createEvent(organiser, e); });
    // Covers the table and the two cases after it: no refusal left an event behind.
    EXPECT_TRUE(competition->events().empty());
}

// Text that is merely odd is stored unchanged, and making it harmless is left to whoever shows it.
// Text that cannot serve as a name or a class is refused, with the field it was typed in.
TEST_P(CompetitionTest, HostileTextIsKeptAsWrittenOrRefusedWithItsField) {
    const std::int64_t event = sampleEvent();
    const std::string hostile = "<script>alert('x')</script> Robert'); DROP TABLE pilot;--";
    const auto links = competition->addPilots(organiser, event, {{hostile, "\"><b>", ""}});
    EXPECT_EQ(competition->pilotPage(links[0].token).pilot.name, hostile);
    // The length 3 is given for "a\0b" because the string would otherwise end at its zero byte.
    // The bytes ff and fe never occur in UTF-8. The hostile name is refused the second time only
    // because the event lists it already.
    const struct {
        std::string name, pilotClass, field;
    } cases[] = {
        {"", "", "name"},
        {std::string("a\0b", 3), "", "name"},
        {"\xff\xfe", "", "name"},
        {"a\nb", "", "name"},
        {std::string(101, 'x'), "", "name"},
        {"results", "", "name"},
        {"RallyeAerien", "", "name"},
        {hostile, "", "name"}, // listed already
        {"ok", "\t", "class"},
    };
    for (const auto &c : cases) {
        // Adds the name to each failure inside this pass, since expectRefused does not know the
        // case.
        SCOPED_TRACE(c.name);
        expectRefused(Why::Invalid, c.field, [&] {
            competition->addPilots(organiser, event, {{c.name, c.pilotClass, ""}});
        });
    }
    // Just the hostile pilot from the start of the test: none of the refused ones was added.
    EXPECT_EQ(store->read([&](Db &db) { return db.pilots(event).size(); }), 1u);
}

// Two counters are tested one after the other: failures on one account from anywhere, and failures
// from one address on any account. The clock stands still within each part, so the attempts fall
// at the same second.
TEST_P(CompetitionTest, LoginsAreLimitedPerAccountAndPerAddress) {
    // addAccount returns a first password, which the account must change: mustChange is set at the
    // first login.
    const std::string password = competition->addAccount(&organiser, "Martin", store::Role::Judge);
    const Actor martin = competition->login("Martin", password, "192.0.2.1");
    EXPECT_TRUE(martin.mustChange);
    competition->changePassword(martin, password, "a new long password");
    // The current password is right here, so the refusal is for the new one being too short.
    expectRefused(Why::Invalid, "password",
                  [&] { competition->changePassword(martin, "a new long password", "short"); });
    // Five failures are each answered as a wrong password. The next attempt is turned away as
    // TooMany, even with the right password.
    for (int i = 0; i < 5; ++i)
        expectRefused(Why::Invalid, "password",
                      [&] { competition->login("Martin", "wrong password", "192.0.2.1"); });
    // The account waits, even with its password, from any address.
    expectRefused(Why::TooMany, "",
                  [&] { competition->login("Martin", "a new long password", "198.51.100.7"); });
    // The wait is over after exactly 15 minutes, and the login then succeeds.
    now += 15 * 60;
    EXPECT_EQ(competition->login("Martin", "a new long password", "198.51.100.7").id, martin.id);
    // An address that tries many names waits too.
    for (int i = 0; i < 20; ++i)
        expectRefused(Why::Invalid, "password", [&] {
            // Each name is tried once, so no account reaches its own limit and the address alone
            // collects the 20 failures. An unknown name gets the same answer as a wrong password,
            // so the answer does not tell which accounts exist.
            competition->login("nobody" + std::to_string(i), "guess guess", "203.0.113.9");
        });
    // Martin's account is free again and the password is right: only the address can be the
    // reason.
    expectRefused(Why::TooMany, "",
                  [&] { competition->login("Martin", "a new long password", "203.0.113.9"); });
}

TEST_P(CompetitionTest, ASessionIsKeptAsItsHashAndEndsOnTheServer) {
    const std::string token = competition->openSession(organiser);
    EXPECT_TRUE(secrets::looksLikeToken(token));
    ASSERT_TRUE(competition->sessionActor(token));
    // Looking the session up by its token finds nothing, since the row is stored under the hash.
    // Someone who reads the table cannot use what it holds as a token.
    EXPECT_FALSE(store->read([&](Db &db) { return db.loginSession(token); }));
    competition->closeSession(token);
    EXPECT_FALSE(competition->sessionActor(token));
    const std::string expiring = competition->openSession(organiser);
    // Already over at exactly 12 hours, not a second later.
    now += 12 * 3600;
    EXPECT_FALSE(competition->sessionActor(expiring));
}

// A changed password ends every session of its account, on any browser;
// the one who changed it goes on in a new session.
TEST_P(CompetitionTest, AChangedPasswordEndsEverySessionOfItsAccount) {
    const std::string password = competition->addAccount(&organiser, "Martin", store::Role::Judge);
    const Actor martin = competition->login("Martin", password, "192.0.2.1");
    // Two sessions of Martin's and one of the organiser's: the first two must end with the
    // password, the third must not.
    const std::string here = competition->openSession(martin);
    const std::string elsewhere = competition->openSession(martin);
    const std::string other = competition->openSession(organiser);
    // changePassword returns the token of the new session. A caller that drops it leaves the user
    // logged out.
    const std::string fresh = competition->changePassword(martin, password, "a new long password");
    EXPECT_FALSE(competition->sessionActor(here));
    EXPECT_FALSE(competition->sessionActor(elsewhere));
    const std::optional<Actor> goesOn = competition->sessionActor(fresh);
    ASSERT_TRUE(goesOn);
    EXPECT_EQ(goesOn->id, martin.id);
    // The new session comes from a changed password, so the duty to change it, set for a new
    // account, is gone.
    EXPECT_FALSE(goesOn->mustChange);
    EXPECT_TRUE(competition->sessionActor(other)) << "another account's session ended";
}

TEST_P(CompetitionTest, ASeasonCountsTheSumOrTheBestEvents) {
    // Two events of the sample rally: alpha flies both, bravo one.
    std::vector<std::int64_t> events;
    // First event: alpha 439 and bravo 434. Second: alpha hands in charlie's document for 534, and
    // bravo does not fly. The pilots are added to each event anew, so the season can join them
    // only by name.
    for (int i = 0; i < 2; ++i) {
        const std::int64_t event = sampleEvent();
        auto links = samplePilots(event);
        competition->handIn(links["alpha"].token, sampleDocument(i == 0 ? "alpha" : "charlie"));
        if (i == 0)
            competition->handIn(links["bravo"].token, sampleDocument("bravo"));
        events.push_back(event);
    }
    now += kDay;
    for (const std::int64_t e : events)
        competition->publish(organiser, e);
    // The last argument is the number of best events to count; the sum counts them all and is
    // given 0.
    const std::int64_t sum =
        competition->createSeries(organiser, "Season", store::SeriesRule::Sum, 0);
    const std::int64_t best =
        competition->createSeries(organiser, "Best", store::SeriesRule::BestOf, 1);
    for (const std::int64_t e : events) {
        competition->addToSeries(organiser, sum, e);
        competition->addToSeries(organiser, best, e);
    }
    const Season s = competition->season(sum);
    // Charlie is listed in both events but handed nothing in, and gets no row.
    ASSERT_EQ(s.rows.size(), 2u);
    // alpha flew both (439 + 534), ahead of bravo who flew one.
    EXPECT_EQ(s.rows[0].pilot, "alpha");
    // Alpha leads with the higher total: more events flown goes before fewer points, or a pilot
    // would gain by staying away.
    EXPECT_EQ(s.rows[0].total, 973);
    EXPECT_EQ(s.rows[1].pilot, "bravo");
    EXPECT_EQ(s.rows[1].counted, 1);
    const Season b = competition->season(best);
    // With one event counted for each, the lower points decide: bravo's 434 against alpha's better
    // 439, the 534 being left out.
    EXPECT_EQ(b.rows[0].pilot, "bravo");
    EXPECT_EQ(b.rows[0].total, 434);
    EXPECT_EQ(b.rows[1].total, 439);
    // A best-of with no event to count would have no totals, so it is refused on "best".
    expectRefused(Why::Invalid, "best", [&] {
        competition->createSeries(organiser, "None", store::SeriesRule::BestOf, 0);
    });
}

// Runs each TEST_P above once for each back end. kindName ends the test's name in Sqlite or
// Postgresql in place of a number, which also lets a filter pick one.
INSTANTIATE_TEST_SUITE_P(Backends, CompetitionTest,
                         ::testing::Values(Kind::Sqlite, Kind::Postgresql), kindName);

// The judge's decisions file as the portal writes it reads back to the same
// decisions, whatever the text of a reason.
TEST(DecisionsFile, ReadsBackAsWritten) {
    // The reason mixes both kinds of TOML quotes, a backslash, a newline and a tab, so no single
    // way of quoting takes it unescaped. The second entry puts quotes in a pilot's name, a
    // negative number on an "other" line and a date without a time. The last value of each entry
    // is not compared.
    const std::vector<judge::Decision> written = {
        {"alpha", "photo 35", 0, "quotes \" and ''' and \\ and \n new lines\tand é", "M. Martin",
         "2026-07-14T16:20:00Z", 0},
        {"o'brien \"x\"", "other 2", -50, "bonus", "Judge", "2026-07-14", 0},
    };
    std::vector<judge::Decision> read;
    std::string error;
    ASSERT_TRUE(judge::parseDecisions("d.toml", judge::decisionsToml(written), &read, &error))
        << error;
    // Must hold before the loop, which indexes written by the size of read.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].pilot, written[i].pilot);
        EXPECT_EQ(read[i].line, written[i].line);
        EXPECT_EQ(read[i].points, written[i].points);
        EXPECT_EQ(read[i].reason, written[i].reason);
        EXPECT_EQ(read[i].judge, written[i].judge);
        EXPECT_EQ(read[i].date, written[i].date);
    }
}

// Every line the judge lists can be decided, and a decision on it moves the
// total by its change of points.
TEST(DecidableLines, EachIsALineADecisionNames) {
    judge::Task task;
    judge::Route route;
    std::string error;
    ASSERT_TRUE(judge::parseTask("task.toml", sampleTask(), &task, &error));
    ASSERT_TRUE(judge::parseRoute("rally-route.kml", sampleRoute(), &route, &error));
    ASSERT_TRUE(judge::matchRoute(task, route, &error));
    navtrak::Document document;
    ASSERT_TRUE(
        navtrak::readDocumentBytes(sampleDocument("alpha"), "alpha.kml", &document, &error));
    const judge::PilotResult result = judge::score(task, route, document, "alpha");
    const auto lines = judge::decidableLines(result);
    ASSERT_FALSE(lines.empty());
    // The lines follow the flight, starting at the gate SP.
    EXPECT_EQ(lines.front().line, "gate SP");
    for (const judge::DecidableLine &l : lines) {
        // A new copy for each line, so that changes do not add up from one to the next.
        judge::PilotResult decided = result;
        ASSERT_TRUE(judge::applyDecisions(
            &decided, {{"alpha", l.line, l.points + 7, "r", "j", "2026-07-14", 0}}, "d", &error))
            << l.line << ": " << error;
        // For photo 35 the decision says 15 + 7 = 22, and the total goes from 439 to 446. The
        // change is upwards because a scored line accepts no points below zero.
        EXPECT_EQ(decided.total, result.total + 7) << l.line;
    }
}

} // namespace
} // namespace portal::testing
