// The portal's database on both back ends: migrations, binary values,
// hostile text, transactions, and the queries whose conditions decide what
// counts (the hand-in that counts, a result not overwritten by an older one,
// a protest answered once).
#include <thread>

#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "backends.h"
#include "migrations.h"
#include "store.h"

namespace portal::testing {
namespace {

using namespace portal::store;

// Runs each TEST_P once per back end, on a store that SetUp takes from freshStore. The helpers
// chain by id: an account's id makes an event, the event's id a pilot, the pilot's id a hand-in.
// Each helper commits its own transaction, so a test's later reads and writes see its rows.
class StoreTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override { store = freshStore(GetParam()); }

    // An organiser, an event and a pilot, as most tests need them.
    std::int64_t organiser() {
        // The 0 in the id's place is not the row's id: callers use the one the insert returns.
        return store->write([](Db &db) {
            return db.insertAccount({0, "org", "hash", Role::Organiser, false, 1});
        });
    }
    std::int64_t event(std::int64_t by) {
        Event e;
        e.title = "Rallye";
        e.taskBytes = "title = \"x\"";
        e.taskSha256 = "t";
        e.routeBytes = "<kml/>";
        e.routeSha256 = "r";
        e.routeName = "route.kml";
        e.opensAt = 100;
        e.closesAt = 200;
        e.protestDeadline = 300;
        e.createdBy = by;
        return store->write([&](Db &db) { return db.insertEvent(e); });
    }
    // The name serves as the file name too, and the link is built from it: "alice" gets
    // "link-alice". Links are unique, so a test must not call this twice with the same name.
    std::int64_t pilot(std::int64_t eventId, const std::string &name) {
        return store->write([&](Db &db) {
            return db.insertPilot({0, eventId, name, name, "", std::nullopt, "link-" + name, 1});
        });
    }
    // Stores the row and its bytes in one transaction, so neither is kept without the other. The
    // checksum, the size 3 and the time 10 are fixed whatever the bytes are; no test may rely on
    // them to tell two hand-ins apart.
    std::int64_t handin(std::int64_t pilotId, const std::string &bytes) {
        return store->write([&](Db &db) {
            const std::int64_t id = db.insertHandin({0, pilotId, "", "sha", 3, 10});
            db.insertHandinDocument(id, bytes);
            return id;
        });
    }

    std::unique_ptr<Store> store;
};

TEST_P(StoreTest, MigratesAnEmptyDatabaseOnceAndReopensIt) {
    EXPECT_EQ(store->read([](Db &db) { return db.schemaVersion(); }), latestSchemaVersion());
    // Copied out before reset() destroys the store, because reopening needs it.
    const Location location = store->location();
    store.reset();
    std::string error;
    store = Store::open(location, 2, &error);
    ASSERT_TRUE(store) << error;
    // Each migration leaves one row in schema_version, so the count equals the latest version as
    // long as reopening applied nothing a second time.
    const long long applied = store->read([](Db &db) {
        long long count = 0;
        db.session() << "SELECT COUNT(*) FROM schema_version", soci::into(count);
        return count;
    });
    EXPECT_EQ(applied, latestSchemaVersion());
}

// A database made before the documents, sheets and maps left their rows
// keeps them through the migrations.
TEST_P(StoreTest, MigratesResultsFromTheirFirstLayout) {
    std::string error;
    // The address is used directly at first: opening it through Store would bring the schema to
    // the latest version before the old rows could be written.
    const auto location = parseLocation(freshDatabase(GetParam()), &error);
    {
        // The inner block closes this session before the store opens the same database.
        soci::session sql;
        if (location->backend == Backend::Sqlite)
            sql.open(soci::sqlite3, "db=\"" + location->path + "\"");
        else
            sql.open(soci::postgresql, location->connect);
        Db db(sql, location->backend);
        sql << "BEGIN";
        // Stops at version 7, where the document is still a column of handin, and the sheet and
        // the map are columns of result. The inserts below write those columns by hand, since they
        // need the old layout.
        migrate(db, 7);
        sql << "COMMIT";
        const std::int64_t org = db.insertAccount({0, "org", "h", Role::Organiser, false, 1});
        Event e;
        e.title = e.taskSha256 = e.routeSha256 = e.routeName = "x";
        e.createdBy = org;
        const std::int64_t pilot =
            db.insertPilot({0, db.insertEvent(e), "a", "a", "", std::nullopt, "link", 1});
        // The id is set explicitly, so the checks after the migration can ask for hand-in 1 and
        // its result.
        long long handin = 1, size = 3;
        // PostgreSQL reads a binary value from text in its hex form, where 64 6f 63 are the bytes
        // of "doc"; SQLite takes the text as it stands.
        std::string doc = location->backend == Backend::Sqlite ? "doc" : "\\x646f63";
        sql << "INSERT INTO handin (id, pilot_id, bytes, sha256, size, received_at) VALUES "
               "(:id, :p, :b, 'sha', :s, 1)",
            soci::use(handin), soci::use(pilot), soci::use(doc), soci::use(size);
        // The two back ends get different bytes after "%PDF", which is why the check further down
        // compares just the first four characters.
        std::string sheet = location->backend == Backend::Sqlite ? "%PDF-sheet" : "\\x2550444622";
        sql << "INSERT INTO result (handin_id, decision_mark, total, subtotals, truncated, "
               "pilot_json, lines_json, sheet_pdf, map_png, judge_version, scored_at) VALUES "
               "(:h, 0, 42, '0,0,0,0,0,0,0', 0, :j, :l, :s, :m, '5.0', 1)",
            soci::use(handin), soci::use(sheet), soci::use(sheet), soci::use(sheet),
            soci::use(sheet);
    }
    // Opening applies the migrations after version 7, which must carry the old columns' contents
    // to wherever result() and handin() now read them.
    store = Store::open(*location, 1, &error);
    ASSERT_TRUE(store) << error;
    const auto result = store->read([](Db &db) { return db.result(1); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->total, 42);
    EXPECT_EQ(result->sheetPdf.substr(0, 4), "%PDF");
    EXPECT_EQ(store->read([](Db &db) { return db.handin(1); })->bytes, "doc");
    EXPECT_EQ(store->read([](Db &db) { return db.schemaVersion(); }), latestSchemaVersion());
}

TEST_P(StoreTest, RefusesADatabaseOfANewerSchema) {
    // A row with version 999 makes the database look as if a later program had migrated it.
    // Opening must then fail with a message instead of working on a schema it does not know.
    store->write([](Db &db) {
        db.session() << "INSERT INTO schema_version (version, what, applied_at) "
                        "VALUES (999, 'future', 0)";
    });
    const Location location = store->location();
    store.reset();
    std::string error;
    EXPECT_FALSE(Store::open(location, 1, &error));
    EXPECT_NE(error.find("newer than this navtrak-portal"), std::string::npos) << error;
}

TEST_P(StoreTest, KeepsEveryByteOfADocument) {
    const std::int64_t p = pilot(event(organiser()), "alice");
    std::string bytes;
    // Covers all 256 byte values, among them NUL, quotes, the backslash and bytes that are not
    // valid UTF-8 on their own.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // The length is given because a string built from the literal alone would end at its first
    // NUL. The text begins like a hex escape, and must come back as those characters and not as
    // the byte 41.
    bytes += std::string("\\x41\0\0'\"", 7);
    const std::int64_t id = handin(p, bytes);
    const auto back = store->read([&](Db &db) { return db.handin(id); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, bytes);
}

TEST_P(StoreTest, KeepsHostileTextAsText) {
    // Holds a quote that would close an SQL literal, a statement that would drop the table, a
    // comment mark, markup and a letter outside ASCII. It must come back unchanged, neither run
    // nor escaped.
    const std::string hostile = "Robert'); DROP TABLE pilot; -- <script>alert(1)</script> \"é\"";
    const std::int64_t e = event(organiser());
    const std::int64_t p = pilot(e, hostile);
    const auto back = store->read([&](Db &db) { return db.pilot(p); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, hostile);
    // The table still exists and holds this one pilot, so no part of the name ran as SQL.
    EXPECT_EQ(store->read([&](Db &db) { return db.pilots(e).size(); }), 1u);
    // Here the text is part of a query's condition, a different path from storing it.
    const auto found = store->read([&](Db &db) { return db.pilotByFileName(e, hostile); });
    EXPECT_TRUE(found);
}

TEST_P(StoreTest, AThrowRollsTheWholeTransactionBack) {
    const std::int64_t e = event(organiser());
    // The insert has already run when the exception is thrown. write() must undo it and let the
    // exception through to the caller, so the read below finds no pilot.
    EXPECT_THROW(store->write([&](Db &db) {
        db.insertPilot({0, e, "bob", "bob", "", std::nullopt, "link-bob", 1});
        throw std::runtime_error("refused halfway");
    }),
                 std::runtime_error);
    EXPECT_TRUE(store->read([&](Db &db) { return db.pilots(e).empty(); }));
}

TEST_P(StoreTest, ADuplicateLinkIsAStoreError) {
    const std::int64_t e = event(organiser());
    pilot(e, "alice");
    // Name and file name differ from alice's; the link alone repeats the one pilot() made for her.
    // The broken constraint must surface as the store's own error type.
    EXPECT_THROW(store->write([&](Db &db) {
        db.insertPilot({0, e, "other", "other", "", std::nullopt, "link-alice", 1});
    }),
                 StoreError);
}

TEST_P(StoreTest, TheLatestHandinCountsAndEachIsKept) {
    const std::int64_t e = event(organiser());
    const std::int64_t alice = pilot(e, "alice");
    pilot(e, "bob");
    // Both hand-ins carry the same time, 10, so the time cannot decide which is the latest: the
    // one inserted second has to win.
    handin(alice, "first");
    const std::int64_t second = handin(alice, "second");
    const auto standings = store->read([&](Db &db) { return db.standings(e); });
    ASSERT_EQ(standings.size(), 2u);
    ASSERT_TRUE(standings[0].handin);
    // The count of 2 shows that the first hand-in is still there although the second is the one
    // that counts.
    EXPECT_EQ(standings[0].handin->id, second);
    EXPECT_EQ(standings[0].handins, 2);
    EXPECT_FALSE(standings[0].result);
    // Bob has handed in nothing and is still listed, with an empty hand-in.
    EXPECT_FALSE(standings[1].handin);
    EXPECT_EQ(store->read([&](Db &db) { return db.handinsOf(alice).size(); }), 2u);
}

TEST_P(StoreTest, AResultIsNotOverwrittenByOneOfAnEarlierDecisionMark) {
    const std::int64_t h = handin(pilot(event(organiser()), "alice"), "doc");
    Result newer;
    newer.handinId = h;
    newer.decisionMark = 7;
    newer.total = 70;
    newer.pilotJson = "{}";
    // Copied from newer, so both results belong to the same hand-in and differ in mark and total
    // alone.
    Result older = newer;
    older.decisionMark = 3;
    older.total = 30;
    EXPECT_TRUE(store->write([&](Db &db) { return db.upsertResult(newer); }));
    // upsertResult returns whether it wrote. Mark 3 is below the stored 7, so it returns false and
    // the total stays 70; a result may replace another when its mark is equal or higher.
    EXPECT_FALSE(store->write([&](Db &db) { return db.upsertResult(older); }));
    EXPECT_EQ(store->read([&](Db &db) { return db.result(h); })->total, 70);
    newer.total = 71; // the same mark again: scored anew, replaces
    EXPECT_TRUE(store->write([&](Db &db) { return db.upsertResult(newer); }));
    EXPECT_EQ(store->read([&](Db &db) { return db.result(h); })->total, 71);
}

TEST_P(StoreTest, UnscoredAndStaleHandinsAreFound) {
    const std::int64_t org = organiser();
    const std::int64_t e = event(org);
    const std::int64_t p = pilot(e, "alice");
    // The declarations run from left to right, so the ids rise in this order, and the expected
    // lists below follow it.
    const std::int64_t scored = handin(p, "a"), failed = handin(p, "b"), none = handin(p, "c");
    Result ok;
    ok.handinId = scored;
    store->write([&](Db &db) { db.upsertResult(ok); });
    Result error = ok;
    error.handinId = failed;
    // A result that carries an error does not count as a score: its hand-in is listed as unscored
    // beside the one that has no result at all.
    error.error = "the sheet could not be drawn";
    store->write([&](Db &db) { db.upsertResult(error); });
    EXPECT_EQ(store->read([](Db &db) { return db.unscoredHandins(); }),
              (std::vector<std::int64_t>{failed, none}));
    EXPECT_TRUE(store->read([](Db &db) { return db.staleHandins(); }).empty());
    // The decision comes after the hand-in was scored, so its stored result no longer reflects all
    // decisions. Before it nothing was stale; after it just the hand-in it names is, not the
    // pilot's others.
    store->write([&](Db &db) {
        db.insertDecision({0, e, p, scored, "photo 35", 0, 30, "seen", org, "org", 5, {}});
    });
    EXPECT_EQ(store->read([](Db &db) { return db.staleHandins(); }),
              (std::vector<std::int64_t>{scored}));
}

TEST_P(StoreTest, AProtestIsAnsweredOnce) {
    const std::int64_t org = organiser();
    const std::int64_t e = event(org);
    const std::int64_t p = pilot(e, "alice");
    const std::int64_t h = handin(p, "doc");
    const std::int64_t id = store->write([&](Db &db) {
        return db.insertProtest({0, e, p, h, "photo 35", "I saw it", 50, {}, {}, {}, ""});
    });
    EXPECT_TRUE(store->write([&](Db &db) { return db.answerProtest(id, "granted", org, 60); }));
    // The second answer returns false and leaves the first in place. A caller must look at the
    // return value to learn that the protest had been answered already.
    EXPECT_FALSE(store->write([&](Db &db) { return db.answerProtest(id, "refused", org, 70); }));
    const auto back = store->read([&](Db &db) { return db.protest(id); });
    EXPECT_EQ(back->answer, "granted");
    // Only the account's id was passed with the answer; the name is found from the account when
    // the protest is read.
    EXPECT_EQ(back->answeredByName, "org");
}

TEST_P(StoreTest, WritersOnManyThreadsAllCommit) {
    const std::int64_t e = event(organiser());
    const std::int64_t p = pilot(e, "alice");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                handin(p, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    // All threads must be done before the count: 8 threads with 10 hand-ins each make 80, so a
    // write lost to a busy database would show.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(store->read([&](Db &db) { return db.handinsOf(p).size(); }), 80u);
}

TEST_P(StoreTest, TheAuditTrailKeepsItsOrder) {
    const std::int64_t e = event(organiser());
    // Both entries are written in one transaction; the trail must list them oldest first.
    store->write([&](Db &db) {
        db.insertAudit({0, 1, "org", "create", e, "first"});
        db.insertAudit({0, 2, "org", "open", e, "second"});
    });
    const auto trail = store->read([&](Db &db) { return db.auditOfEvent(e); });
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].detail, "first");
    EXPECT_EQ(trail[1].action, "open");
}

// Gives the TEST_P tests above their parameter; kindName makes the back end part of each test's
// name.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgresql),
                         kindName);

TEST(StoreBackup, CopiesTheSqliteDatabaseWhileItIsOpen) {
    // The store stays open during the backup, and the copy is then opened as a database of its own
    // to show that it is complete.
    auto store = freshStore(Kind::Sqlite);
    store->write([](Db &db) { db.insertAccount({0, "org", "hash", Role::Organiser, false, 1}); });
    TempFolder folder;
    const std::string copy = (folder.path / "copy.db").string();
    std::string error;
    ASSERT_TRUE(store->backup(copy, &error)) << error;
    const auto location = parseLocation("sqlite:" + copy, &error);
    // Declared after the folder, so it closes the copy before the folder object is destroyed.
    auto restored = Store::open(*location, 1, &error);
    ASSERT_TRUE(restored) << error;
    EXPECT_TRUE(restored->read([](Db &db) { return db.accountByName("org"); }));
    // It never overwrites a file.
    EXPECT_FALSE(store->backup(copy, &error));
}

struct LocationCase {
    std::string url;
    bool ok;
    std::string connectOrError; // libpq's string, or a piece of the message
    // Left empty where the test does not compare it.
    std::string shown;
};

TEST(StoreLocation, ReadsTheUrlsOfBothBackends) {
    // For SQLite the connect string stays empty, since the path is used instead. For PostgreSQL
    // the URL's percent escapes are decoded and each value is quoted for libpq, so a quote inside
    // a name gains a backslash. A host given as a parameter fills the empty one, while any
    // parameter not known is refused. The shown form keeps the URL as written, apart from the
    // password.
    const LocationCase cases[] = {
        {"sqlite:portal-data/portal.db", true, "", "sqlite:portal-data/portal.db"},
        {"sqlite:", false, "no file", ""},
        {"sqlite:a\"b.db", false, "double quote", ""},
        {"postgresql://navtrak@db.example.org/rally", true,
         "dbname='rally' user='navtrak' host='db.example.org'",
         "postgresql://navtrak@db.example.org/rally"},
        {"postgresql://u:s3cret@h:5433/d", true,
         "dbname='d' user='u' password='s3cret' host='h' port='5433'",
         "postgresql://u:***@h:5433/d"},
        {"postgresql://u@/d?host=/run/pg&port=5432", true,
         "dbname='d' user='u' host='/run/pg' port='5432'",
         "postgresql://u@/d?host=/run/pg&port=5432"},
        {"postgresql://u@%2Frun%2Fpg/d", true, "dbname='d' user='u' host='/run/pg'",
         "postgresql://u@%2Frun%2Fpg/d"},
        {"postgresql://u@h/it's", true, "dbname='it\\'s' user='u' host='h'", ""},
        {"postgresql://u@h/d?options=-c%20x", false, "unknown parameter options", ""},
        {"postgresql://u@h/", false, "no database name", ""},
        {"postgresql://u@h/d%2", false, "malformed", ""},
        {"mysql://u@h/d", false, "expected sqlite:FILE", ""},
    };
    for (const LocationCase &c : cases) {
        std::string error;
        const auto location = parseLocation(c.url, &error);
        EXPECT_EQ(location.has_value(), c.ok) << c.url << ": " << error;
        if (!location) {
            // A refused URL has no location to look into, so its message is checked and the loop
            // goes on.
            EXPECT_NE(error.find(c.connectOrError), std::string::npos) << c.url << ": " << error;
            continue;
        }
        EXPECT_EQ(location->connect, c.connectOrError) << c.url;
        if (!c.shown.empty()) {
            EXPECT_EQ(location->shown, c.shown) << c.url;
        }
        // Checked for every accepted URL, even where the shown form is not compared: the password
        // may appear in the connect string alone.
        EXPECT_EQ(location->shown.find("s3cret"), std::string::npos) << c.url;
    }
}

} // namespace
} // namespace portal::testing
