// Accounts, events, pilots and judges, the states of an event, seasons.
#include "competition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>

#include "files.h"
#include "output.h"
#include "pilot_name.h"
#include "route.h"
#include "secrets.h"
#include "names.h"
#include "task.h"

namespace portal::competition {

using store::Db;

namespace {

// Failed logins counted over this long; past these counts, the account or
// the address waits for the oldest failure to leave the window.
constexpr std::int64_t kLoginWindowS = 15 * 60;
// Reaching the count is enough: after five failures within the window the sixth attempt is
// refused, whatever its password.
constexpr int kFailuresPerAccount = 5;
constexpr int kFailuresPerAddress = 20;
// Twelve hours from the moment the session is opened. sessionActor only reads the session, so
// using it does not lengthen it.
constexpr std::int64_t kSessionS = 12 * 3600;

constexpr std::size_t kMaxNameBytes = 100;
constexpr std::size_t kMaxTitleBytes = 200;
constexpr std::size_t kMaxClassBytes = 50;
constexpr std::size_t kMaxPilotsAtOnce = 500;

// A hash that no password has, checked when the account does not exist so
// that a wrong name takes as long as a wrong password.
const std::string &decoyHash() {
    // Made once, at the first call, from a random token that is not kept. Later calls hand back
    // the same hash, so what they cost is the verification alone.
    static const std::string hash = secrets::hashPassword(secrets::newToken()).value_or("");
    return hash;
}

// Turns the answer of textProblem into a refusal that carries the field, for the form, and names
// it in the message, as in "title: empty".
void refuseText(const std::string &field, const std::string &text, std::size_t maxBytes,
                bool multiline, bool required) {
    const std::string problem = textProblem(text, maxBytes, multiline, required);
    if (!problem.empty())
        throw Refused(Why::Invalid, field, field + ": " + problem);
}

// Called with the Db of the caller's own write, so the entry goes in beside the change it tells
// of.
void audit(Db &db, const std::string &actor, const std::string &action,
           std::optional<std::int64_t> eventId, const std::string &detail, std::int64_t now) {
    db.insertAudit({0, now, actor, action, eventId, detail});
}

// The file name a pilot takes in the judge's world (decisions, bundle):
// judge::pilotName of their name, which must give itself back.
std::string fileNameOf(const std::string &name) {
    // Slashes of both kinds would make a folder of the name, so they become '_': "A/B" is taken as
    // "A_B".
    std::string plain = name;
    for (char &c : plain)
        if (c == '/' || c == '\\')
            c = '_';
    // The plug-in's own document name stands for its folder's pilot, and
    // results for the ranking's files.
    std::string folded(judge::trim(plain));
    // Folds ASCII letters only, and a copy: the file name itself keeps its case. "Results.KML"
    // folds to "results.kml", loses its ending, and is refused as "results".
    for (char &c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded.ends_with(".kml"))
        folded.resize(folded.size() - 4);
    if (folded == "results" || folded == "rallyeaerien")
        throw Refused(Why::Invalid, "name", "name \"" + name + "\": the judge's own file name");
    // The name is put through judge::pilotName twice. If the second pass changed it, the judge
    // would read the pilot's file back under another name than the one stored here.
    const std::optional<std::string> file = judge::pilotName(plain + ".kml");
    if (!file || judge::pilotName(*file + ".kml") != file)
        throw Refused(Why::Invalid, "name", "name \"" + name + "\": cannot name a pilot's file");
    return *file;
}

} // namespace

std::int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a phase is added. Final leaves the switch for the return at the end, which gives every path a
// value.
const char *phaseName(Phase phase) {
    switch (phase) {
    case Phase::Draft: return "draft";
    case Phase::Upcoming: return "upcoming";
    case Phase::Open: return "open";
    case Phase::Closed: return "closed";
    case Phase::Published: return "published";
    case Phase::Final: break;
    }
    return "final";
}

// Derives the phase from the stored state and the clock. The times matter only while the state is
// Open, and the window includes its start but not its end: with opensAt 1000 and closesAt 2000,
// 999 is Upcoming, 1000 and 1999 are Open and 2000 is Closed. No job has to run for an event to
// close.
Phase phaseOf(const store::EventSummary &event, std::int64_t now) {
    switch (event.state) {
    case store::EventState::Draft: return Phase::Draft;
    case store::EventState::Open:
        return now < event.opensAt    ? Phase::Upcoming
               : now < event.closesAt ? Phase::Open
                                      : Phase::Closed;
    case store::EventState::Published: return Phase::Published;
    case store::EventState::Final: break;
    }
    return Phase::Final;
}

// ---- Times and text -----------------------------------------------------------

namespace {

// Works in UTC whatever the server's time zone is. gmtime_r fills the caller's tm and not a shared
// one, so requests may format times at once.
std::string formatted(std::int64_t at, const char *format) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

} // namespace

std::string shownTime(std::int64_t at) { return formatted(at, "%Y-%m-%d %H:%M UTC"); }
// The form that parseTime reads back, without the seconds: second 90 is written 1970-01-01T00:01
// and comes back as 60. The text of shownTime does not read back, because of its " UTC".
std::string formTime(std::int64_t at) { return formatted(at, "%Y-%m-%dT%H:%M"); }

// Reads a UTC time given to the minute or to the second, with 'T' or a space in the middle and an
// optional Z at the end. Anything else gives nullopt, and the caller words the refusal.
std::optional<std::int64_t> parseTime(const std::string &text) {
    std::string t = text;
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z'))
        t.pop_back();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    if (t.size() == 16) {
        // %n stores how many characters were read and does not count as a conversion, hence 6 here
        // and 7 with seconds. The widths are upper limits, so the count is needed too:
        // "2024-1-02T10:300" has 16 characters and six fields, but only 15 of them are read.
        if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used) !=
                6 ||
            used != 16)
            return std::nullopt;
    } else if (t.size() == 19) {
        if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s,
                        &used) != 7 ||
            used != 19)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The signs are checked because %2d also takes "-1". Days up to 31 pass for every month here,
    // and the conversion back below sorts out the short months. A 60th second is refused.
    if ((sep != 'T' && sep != ' ') || y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 ||
        d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    // tm counts years from 1900 and months from 0. timegm reads it as UTC, where mktime would use
    // the server's time zone.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    const std::time_t at = timegm(&tm);
    // 31 February comes back as 3 March: not a date.
    std::tm back{};
    gmtime_r(&at, &back);
    if (back.tm_mday != d || back.tm_mon != mo - 1)
        return std::nullopt;
    return static_cast<std::int64_t>(at);
}

// Returns what is wrong with the text, or an empty string when nothing is. The limit is in bytes
// and not in characters: an accented letter such as é takes two. With multiline, line ends and
// tabs are let through.
std::string textProblem(const std::string &text, std::size_t maxBytes, bool multiline,
                        bool required) {
    if (text.size() > maxBytes)
        return "at most " + std::to_string(maxBytes) + " bytes";
    bool blank = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && !(multiline && (c == '\n' || c == '\r' || c == '\t'))) || c == 0x7f)
                return "a control character";
            // Stays true as long as nothing but spaces, tabs and line ends has been seen. A
            // character beyond ASCII makes the text count as not blank, even if it is a kind of
            // space.
            blank = blank && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
            ++i;
            continue;
        }
        const int length = c >= 0xF0 && c <= 0xF4  ? 4
                           : c >= 0xE0             ? 3
                           : c >= 0xC2 && c < 0xE0 ? 2
                                                   : 0;
        // Also stops a character cut off at the end of the text, before the loop below would read
        // past it.
        if (length == 0 || i + length > text.size())
            return "not UTF-8 text";
        // The mask keeps the bits of the first byte that belong to the character, and each further
        // byte adds six. For é, the bytes C3 A9: 0xFF >> 3 is 0x1F, C3 gives 3, and 3 * 64 + 0x29
        // is 233, U+00E9.
        std::uint32_t cp = c & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return "not UTF-8 text";
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses a character written longer than it needs, such as E0 80 AF for '/', and the
        // surrogates D800 to DFFF, which stand for no character of their own.
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return "not UTF-8 text";
        blank = false;
        i += length;
    }
    // Checked last, so a text of spaces alone is a problem only where the field is required.
    if (required && blank)
        return "empty";
    return "";
}

// ---- The competition ----------------------------------------------------------

Competition::Competition(store::Store &store, Settings settings)
    : store_(store), settings_(std::move(settings)) {}

Competition::~Competition() = default;

void Competition::requireOrganiser(const Actor &actor) {
    if (!actor.organiser())
        throw Refused(Why::Forbidden, "", "only an organiser may do this");
}

// Being an organiser is not enough here: the account must be listed as a judge of this very event.
// isStaff is the wider test, which takes either.
void Competition::requireJudge(Db &db, const Actor &actor, std::int64_t eventId) {
    if (!db.isEventJudge(eventId, actor.id))
        throw Refused(Why::Forbidden, "", "you do not judge this event");
}

// A null actor is a visitor who is not signed in, and is not staff. The database is asked only
// when the actor is no organiser.
bool Competition::isStaff(Db &db, const Actor *actor, std::int64_t eventId) {
    return actor && (actor->organiser() || db.isEventJudge(eventId, actor->id));
}

// Callers that change an event call this inside their write, so the state they check is read there
// and not carried in from before. Some call it for the refusal alone and drop the event.
store::Event Competition::eventOrRefuse(Db &db, std::int64_t eventId) {
    std::optional<store::Event> event = db.event(eventId);
    if (!event)
        throw Refused(Why::NotFound, "event", "no such event");
    return std::move(*event);
}

// ---- Accounts -----------------------------------------------------------------

std::string Competition::addAccount(const Actor *by, const std::string &name, store::Role role) {
    // A null actor means the command line, where nobody is signed in. That is how the first
    // organiser can be made, before any account exists.
    if (by)
        requireOrganiser(*by);
    refuseText("name", name, kMaxNameBytes, false, true);
    // The plain password leaves through the return value alone, and the store gets its hash.
    // Hashing is slow on purpose, so it is done before the write begins.
    const std::string password = secrets::newPassword();
    const std::optional<std::string> hash = secrets::hashPassword(password);
    if (!hash)
        throw std::runtime_error("argon2id: out of memory");
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        // Looked up inside the write that inserts, so the check and the new account belong
        // together. The true below marks the password as one to be changed, and changePassword
        // sets it to false.
        if (db.accountByName(name))
            throw Refused(Why::Invalid, "name", "name: an account " + name + " exists");
        db.insertAccount({0, name, *hash, role, true, now});
        audit(db, by ? by->name : "command line", "add account", std::nullopt,
              std::string(store::roleName(role)) + " " + name, now);
    });
    return password;
}

// Counts the recent failures, looks up the account, verifies the password, then either notes a
// failure or clears the account's. It opens no session: the caller passes the Actor on to
// openSession.
Actor Competition::login(const std::string &name, const std::string &password,
                         const std::string &address) {
    const std::int64_t now = settings_.clock();
    // Counted by the hash of what was typed: any name, however long or in
    // whatever bytes, and any address a proxy forwards, make a key the
    // database takes.
    const std::string accountKey = "account:" + files::sha256Hex(name),
                      addressKey = "address:" + files::sha256Hex(address);
    // An attempt refused here is not recorded as a failure, so trying again while locked out does
    // not make the wait longer.
    const bool tooMany = store_.read([&](Db &db) {
        return db.countLoginFailures(accountKey, now - kLoginWindowS) >= kFailuresPerAccount ||
               db.countLoginFailures(addressKey, now - kLoginWindowS) >= kFailuresPerAddress;
    });
    if (tooMany)
        throw Refused(Why::TooMany, "",
                      "too many failed logins: wait a quarter of an hour, then try again");
    // A name that could not be an account's is not looked up. It goes on as an unknown account,
    // through the same verification and to the same message.
    const std::optional<store::Account> account =
        !textProblem(name, kMaxNameBytes, false, true).empty()
            ? std::nullopt
            : store_.read([&](Db &db) { return db.accountByName(name); });
    // For an unknown account the comma runs the verification on the decoy, throws its answer away
    // and yields false.
    const bool ok = account ? secrets::verifyPassword(account->passwordHash, password)
                            : (secrets::verifyPassword(decoyHash(), password), false);
    if (!ok) {
        // Counted for unknown names as well, so an account that does not exist locks like one that
        // does.
        store_.write([&](Db &db) {
            db.insertLoginFailure(accountKey, now);
            db.insertLoginFailure(addressKey, now);
        });
        throw Refused(Why::Invalid, "password", "wrong name or password");
    }
    // Clears the failures of the account but not those of the address, which leave the count only
    // as the window moves on.
    store_.write([&](Db &db) { db.deleteLoginFailures(accountKey); });
    return {account->id, account->name, account->role, account->mustChange};
}

// Returns the token of a new session, which the caller must hand to the browser: the one the
// request came with no longer exists afterwards.
std::string Competition::changePassword(const Actor &actor, const std::string &current,
                                        const std::string &fresh) {
    const std::optional<store::Account> account =
        store_.read([&](Db &db) { return db.accountById(actor.id); });
    // The current password is asked for although the actor is signed in. An account that has gone
    // in the meantime gets the same refusal.
    if (!account || !secrets::verifyPassword(account->passwordHash, current))
        throw Refused(Why::Invalid, "current", "current: not your password");
    const std::string problem = secrets::passwordProblem(fresh);
    if (!problem.empty())
        throw Refused(Why::Invalid, "password", "new password: " + problem);
    if (fresh == current)
        throw Refused(Why::Invalid, "password", "new password: the same as the current one");
    const std::optional<std::string> hash = secrets::hashPassword(fresh);
    if (!hash)
        throw std::runtime_error("argon2id: out of memory");
    const std::int64_t now = settings_.clock();
    const std::string token = secrets::newToken();
    store_.write([&](Db &db) {
        db.updatePassword(actor.id, *hash, false);
        // Ends all sessions of the account, on every device. The new one has to be inserted after
        // this, or it would be deleted with the others.
        db.deleteSessionsOf(actor.id);
        db.insertLoginSession({secrets::tokenHash(token), actor.id, now, now + kSessionS});
        audit(db, actor.name, "change password", std::nullopt, "", now);
    });
    return token;
}

std::string Competition::openSession(const Actor &actor) {
    const std::string token = secrets::newToken();
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        // Expired sessions are cleared away here, at each login. sessionActor checks the time
        // itself, so one that is still stored does no harm.
        db.deleteExpiredSessions(now);
        // Only the hash of the token is stored, and the browser holds the token itself.
        // sessionActor hashes what it is sent and looks for that.
        db.insertLoginSession({secrets::tokenHash(token), actor.id, now, now + kSessionS});
    });
    return token;
}

// Text that does not look like a token is turned away before the database is asked. A session is
// over in the very second of expiresAt: one opened at 1000 lasts through 44199 and is refused at
// 44200.
std::optional<Actor> Competition::sessionActor(const std::string &token) {
    if (!secrets::looksLikeToken(token))
        return std::nullopt;
    const std::int64_t now = settings_.clock();
    return store_.read([&](Db &db) -> std::optional<Actor> {
        const auto session = db.loginSession(secrets::tokenHash(token));
        if (!session || session->expiresAt <= now)
            return std::nullopt;
        // The account is read afresh at each call, so a changed role or name counts from the next
        // request on, without a new login.
        const auto account = db.accountById(session->accountId);
        if (!account)
            return std::nullopt;
        return Actor{account->id, account->name, account->role, account->mustChange};
    });
}

// Signing out with no token, or with something that is not one, does nothing and is no error.
void Competition::closeSession(const std::string &token) {
    if (!secrets::looksLikeToken(token))
        return;
    store_.write([&](Db &db) { db.deleteLoginSession(secrets::tokenHash(token)); });
}

std::vector<store::Account> Competition::accounts(const Actor &actor) {
    requireOrganiser(actor);
    return store_.read([](Db &db) { return db.accounts(); });
}

// ---- Events -------------------------------------------------------------------

namespace {

// The window must last at least one second, while protests may end in the same second as the
// window: opens 1000, closes 1001 and deadline 1001 pass. createEvent and setTimes both check
// this, and closeNow and endProtestsNow do so through setTimes.
void refuseTimes(std::int64_t opensAt, std::int64_t closesAt, std::int64_t deadline) {
    if (closesAt <= opensAt)
        throw Refused(Why::Invalid, "closes", "closes: must come after the window opens");
    if (deadline < closesAt)
        throw Refused(Why::Invalid, "deadline",
                      "protest deadline: must not come before the window closes");
}

} // namespace

// Checks everything before it writes: the plain fields, the sizes, the times, then the task, the
// route and whether the two match. A refusal at any step leaves nothing in the store.
std::int64_t Competition::createEvent(const Actor &actor, const NewEvent &e) {
    requireOrganiser(actor);
    refuseText("title", e.title, kMaxTitleBytes, false, false);
    if (e.lang != "fr" && e.lang != "en")
        throw Refused(Why::Invalid, "lang", "lang (the sheets' language): fr or en");
    if (e.taskBytes.empty())
        throw Refused(Why::Invalid, "task", "task: no file given");
    if (e.routeBytes.empty())
        throw Refused(Why::Invalid, "route", "route: no file given");
    // The sizes are checked before parsing, so no file above the judge's limits reaches the
    // parsers.
    if (e.taskBytes.size() > judge::kMaxTaskBytes)
        throw Refused(Why::Invalid, "task",
                      "task: larger than " + std::to_string(judge::kMaxTaskBytes) + " bytes");
    if (e.routeBytes.size() > judge::kMaxRouteBytes)
        throw Refused(Why::Invalid, "route",
                      "route: larger than " + std::to_string(judge::kMaxRouteBytes) + " bytes");
    refuseTimes(e.opensAt, e.closesAt, e.protestDeadline);

    // The task names its route by file name; the route is the one uploaded
    // beside it, whatever the name, and the bundle keeps it under that name.
    judge::Task task;
    std::string error;
    if (!judge::parseTask("task.toml", e.taskBytes, &task, &error))
        throw Refused(Why::Invalid, "task", error);
    const std::string &routeName = task.route;
    // The route is kept in the same folder as task.toml, so its name must be a plain file name: no
    // slash, not the folder itself or its parent, and not the task's own name, which would put two
    // files in one place.
    if (routeName.empty() || routeName.find_first_of("/\\") != std::string::npos ||
        routeName == "." || routeName == ".." || routeName == "task.toml" ||
        !textProblem(routeName, 200, false, true).empty())
        throw Refused(Why::Invalid, "task",
                      "task.toml:" + std::to_string(task.routeLine) +
                          ": route: name the route by its file name alone (rally-route.kml): "
                          "the portal keeps it beside the task");
    judge::Route route;
    if (!judge::parseRoute(routeName, e.routeBytes, &route, &error))
        throw Refused(Why::Invalid, "route", error);
    if (!judge::matchRoute(task, route, &error))
        throw Refused(Why::Invalid, "task", error);

    store::Event event;
    // An empty title takes the task's. It is checked once more below, now as required, because the
    // title from the task has not been through refuseText and may itself be empty or too long.
    event.title = e.title.empty() ? task.title : e.title;
    refuseText("title", event.title, kMaxTitleBytes, false, true);
    event.lang = e.lang;
    event.taskBytes = e.taskBytes;
    // Taken over the bytes exactly as they were uploaded, which are also what is stored. The audit
    // entry shows the first 12 digits of each hash.
    event.taskSha256 = files::sha256Hex(e.taskBytes);
    event.routeBytes = e.routeBytes;
    event.routeSha256 = files::sha256Hex(e.routeBytes);
    event.routeName = routeName;
    event.opensAt = e.opensAt;
    event.closesAt = e.closesAt;
    event.protestDeadline = e.protestDeadline;
    // A draft stays a draft whatever its times say, until openEvent.
    event.state = store::EventState::Draft;
    event.createdBy = actor.id;
    const std::int64_t now = settings_.clock();
    event.createdAt = now;
    return store_.write([&](Db &db) {
        const std::int64_t id = db.insertEvent(event);
        audit(db, actor.name, "create event", id,
              event.title + " (task " + event.taskSha256.substr(0, 12) + ", route " +
                  event.routeSha256.substr(0, 12) + ")",
              now);
        return id;
    });
}

// Allowed in every state but Final. While the state is Open the phase follows from the times, so a
// later closesAt opens a closed window again. Once the results are published, it is the protest
// deadline that still matters, to finalise.
void Competition::setTimes(const Actor &actor, std::int64_t eventId, std::int64_t opensAt,
                           std::int64_t closesAt, std::int64_t protestDeadline) {
    requireOrganiser(actor);
    refuseTimes(opensAt, closesAt, protestDeadline);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state == store::EventState::Final)
            throw Refused(Why::Conflict, "", "the results are final: nothing of it changes");
        db.updateEventTimes(eventId, opensAt, closesAt, protestDeadline);
        audit(db, actor.name, "set times", eventId,
              "opens " + files::isoDate(opensAt) + ", closes " + files::isoDate(closesAt) +
                  ", protests until " + files::isoDate(protestDeadline),
              now);
    });
}

// Moves a draft to Open, once. Pilots are not let in by this alone: before opensAt, phaseOf still
// answers Upcoming.
void Competition::openEvent(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state != store::EventState::Draft)
            throw Refused(Why::Conflict, "", "the event is open already");
        db.updateEventState(eventId, store::EventState::Open);
        audit(db, actor.name, "open", eventId, "", now);
    });
}

// Closes the window by moving its end to now, and leaves the state as it is: phaseOf answers
// Closed from then on.
void Competition::closeNow(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    const store::Event event = store_.read([&](Db &db) { return eventOrRefuse(db, eventId); });
    // Equal is refused as well, since closing in the second of opening would give a window of no
    // length, which refuseTimes does not take.
    if (now <= event.opensAt)
        throw Refused(Why::Conflict, "", "the hand-in window has not opened yet");
    if (now >= event.closesAt)
        throw Refused(Why::Conflict, "", "the hand-in window is closed already");
    // The deadline is kept where it was unless it lies before now. An earlier one would break the
    // rule that protests do not end before the window does.
    setTimes(actor, eventId, event.opensAt, now, std::max(now, event.protestDeadline));
}

void Competition::endProtestsNow(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    const store::Event event = store_.read([&](Db &db) { return eventOrRefuse(db, eventId); });
    // A deadline of now is allowed only once the window has closed, by the rule of refuseTimes.
    // From the moment it is set, finalise no longer waits for it.
    if (now < event.closesAt)
        throw Refused(Why::Conflict, "", "the hand-in window is still open");
    if (now >= event.protestDeadline)
        throw Refused(Why::Conflict, "", "protests are closed already");
    setTimes(actor, eventId, event.opensAt, event.closesAt, now);
}

// Takes an event from Open to Published. The window must be over and every hand-in scored, and
// both are checked in the same write that changes the state.
void Competition::publish(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state == store::EventState::Draft)
            throw Refused(Why::Conflict, "",
                          "the event is a draft: open it, and let the pilots hand in, first");
        if (event.state != store::EventState::Open)
            throw Refused(Why::Conflict, "",
                          event.state == store::EventState::Final
                              ? "the results are final already"
                              : "the results are published already");
        if (now < event.closesAt)
            throw Refused(Why::Conflict, "",
                          "the hand-in window is still open (until " + shownTime(event.closesAt) +
                              "): close it first");
        // A pilot who handed in nothing does not hold up the results. One whose hand-in has no
        // result yet, or whose result is an error, does, and is named.
        for (const store::Standing &s : db.standings(eventId))
            if (s.handin && (!s.result || s.result->error))
                throw Refused(Why::Conflict, "",
                              "the hand-in of " + s.pilot.name + " is not scored yet");
        db.updateEventState(eventId, store::EventState::Published);
        audit(db, actor.name, "publish", eventId, "", now);
    });
}

// Undoes publish. The times stay, so an event whose window is over goes back to Closed and not to
// Open, and can be published again.
void Competition::reopen(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state != store::EventState::Published)
            throw Refused(Why::Conflict, "", "only published results are reopened");
        db.updateEventState(eventId, store::EventState::Open);
        audit(db, actor.name, "reopen", eventId, "", now);
    });
}

void Competition::finalise(const Actor &actor, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    // The checks throw out of this read before makeRevision is reached, so a refused call makes no
    // revision. At the very second of the deadline protests count as over.
    store_.read([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state != store::EventState::Published)
            throw Refused(Why::Conflict, "", "only published results are made final");
        if (now < event.protestDeadline)
            throw Refused(Why::Conflict, "",
                          "protests are open until " + shownTime(event.protestDeadline));
        // One unanswered protest is enough to hold the results back, and the message names it by
        // its number.
        for (const store::Protest &p : db.protestsOfEvent(eventId))
            if (!p.answer)
                throw Refused(Why::Conflict, "",
                              "protest " + std::to_string(p.id) + " is not answered yet");
    });
    makeRevision(eventId, "final results", actor.id);
    store_.write([&](Db &db) { audit(db, actor.name, "finalise", eventId, "", now); });
}

void Competition::addJudge(const Actor &actor, std::int64_t eventId, const std::string &name) {
    requireOrganiser(actor);
    refuseText("account", name, kMaxNameBytes, false, true);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        // Called for its refusal when there is no such event. What it returns is not needed.
        eventOrRefuse(db, eventId);
        const std::optional<store::Account> account = db.accountByName(name);
        if (!account)
            throw Refused(Why::Invalid, "account", "account: no account " + name);
        if (db.isEventJudge(eventId, account->id))
            throw Refused(Why::Invalid, "account", "account: " + name + " judges it already");
        db.insertEventJudge(eventId, account->id);
        audit(db, actor.name, "add judge", eventId, name, now);
    });
}

void Competition::removeJudge(const Actor &actor, std::int64_t eventId, std::int64_t accountId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        eventOrRefuse(db, eventId);
        const std::optional<store::Account> account = db.accountById(accountId);
        // An account that exists but does not judge this event gets the same answer as one that
        // does not exist.
        if (!account || !db.isEventJudge(eventId, accountId))
            throw Refused(Why::NotFound, "account", "not a judge of this event");
        db.deleteEventJudge(eventId, accountId);
        audit(db, actor.name, "remove judge", eventId, account->name, now);
    });
}

// Adds a list of pilots and returns a link for each. The plain tokens are in this answer and
// nowhere else, since the store gets their hashes. A lost link cannot be looked up, only replaced
// by newLink.
std::vector<PilotLink> Competition::addPilots(const Actor &actor, std::int64_t eventId,
                                              const std::vector<NewPilot> &pilots) {
    requireOrganiser(actor);
    if (pilots.empty())
        throw Refused(Why::Invalid, "pilots", "pilots: none given");
    if (pilots.size() > kMaxPilotsAtOnce)
        throw Refused(Why::Invalid, "pilots",
                      "pilots: at most " + std::to_string(kMaxPilotsAtOnce) + " at once");
    std::vector<std::string> fileNames;
    // The whole list is checked before the write begins. fileNames runs in step with pilots, so
    // index i means the same pilot in both.
    for (const NewPilot &p : pilots) {
        refuseText("name", p.name, kMaxNameBytes, false, true);
        refuseText("class", p.pilotClass, kMaxClassBytes, false, false);
        refuseText("account", p.account, kMaxNameBytes, false, false);
        fileNames.push_back(fileNameOf(p.name));
    }
    const std::int64_t now = settings_.clock();
    return store_.write([&](Db &db) {
        const store::Event event = eventOrRefuse(db, eventId);
        if (event.state == store::EventState::Final)
            throw Refused(Why::Conflict, "", "the results are final: no pilot is added");
        // Holds file names, not names, since two names may share one: "A/B" and "A\B" both become
        // "A_B". Each new pilot is added too, so a double within the list is caught as well as one
        // already in the event.
        std::set<std::string> taken;
        for (const store::Pilot &p : db.pilots(eventId))
            taken.insert(p.fileName);
        std::vector<PilotLink> links;
        for (std::size_t i = 0; i < pilots.size(); ++i) {
            const NewPilot &p = pilots[i];
            if (!taken.insert(fileNames[i]).second)
                throw Refused(Why::Invalid, "name",
                              "name \"" + p.name + "\": a pilot of this name is listed already");
            std::optional<std::int64_t> accountId;
            // The account is optional: a pilot without one has the link alone. One that is named
            // must exist.
            if (!p.account.empty()) {
                const auto account = db.accountByName(p.account);
                if (!account)
                    throw Refused(Why::Invalid, "account", "account: no account " + p.account);
                accountId = account->id;
            }
            const std::string token = secrets::newToken();
            const std::int64_t id = db.insertPilot({0, eventId, p.name, fileNames[i], p.pilotClass,
                                                    accountId, secrets::tokenHash(token), now});
            audit(db, actor.name, "add pilot", eventId, p.name, now);
            links.push_back({id, p.name, token});
        }
        return links;
    });
}

PilotLink Competition::newLink(const Actor &actor, std::int64_t pilotId) {
    requireOrganiser(actor);
    const std::string token = secrets::newToken();
    const std::int64_t now = settings_.clock();
    return store_.write([&](Db &db) {
        const std::optional<store::Pilot> pilot = db.pilot(pilotId);
        if (!pilot)
            throw Refused(Why::NotFound, "pilot", "no such pilot");
        // The new hash takes the place of the old one, so the link handed out earlier no longer
        // finds the pilot.
        db.updatePilotLink(pilotId, secrets::tokenHash(token));
        audit(db, actor.name, "new link", pilot->eventId, pilot->name, now);
        return PilotLink{pilotId, pilot->name, token};
    });
}

std::vector<store::EventSummary> Competition::events() {
    return store_.read([](Db &db) { return db.events(); });
}

// ---- Seasons ------------------------------------------------------------------

std::int64_t Competition::createSeries(const Actor &actor, const std::string &title,
                                       store::SeriesRule rule, int bestN) {
    requireOrganiser(actor);
    refuseText("title", title, kMaxTitleBytes, false, true);
    // The number matters only for the best-of rule. For another rule whatever was sent is ignored,
    // and 0 is stored.
    if (rule == store::SeriesRule::BestOf && (bestN < 1 || bestN > 1000))
        throw Refused(Why::Invalid, "best", "best: how many events count, from 1");
    const std::int64_t now = settings_.clock();
    return store_.write([&](Db &db) {
        const std::int64_t id =
            db.insertSeries({0, title, rule, rule == store::SeriesRule::BestOf ? bestN : 0, now});
        audit(db, actor.name, "create season", std::nullopt, title, now);
        return id;
    });
}

void Competition::addToSeries(const Actor &actor, std::int64_t seriesId, std::int64_t eventId) {
    requireOrganiser(actor);
    const std::int64_t now = settings_.clock();
    store_.write([&](Db &db) {
        if (!db.series(seriesId))
            throw Refused(Why::NotFound, "series", "no such season");
        eventOrRefuse(db, eventId);
        // An event listed twice would count twice in every pilot's total, so a second time is
        // refused.
        const std::vector<std::int64_t> events = db.seriesEvents(seriesId);
        if (std::find(events.begin(), events.end(), eventId) != events.end())
            throw Refused(Why::Invalid, "event", "event: in the season already");
        db.insertSeriesEvent(seriesId, eventId);
        audit(db, actor.name, "add to season", eventId, std::to_string(seriesId), now);
    });
}

std::vector<store::Series> Competition::allSeries() {
    return store_.read([](Db &db) { return db.allSeries(); });
}

// Builds the table of a season afresh at each call: ranks each public event, gathers every pilot's
// totals by name, adds up those that count, then sorts and numbers the rows.
Season Competition::season(std::int64_t seriesId) {
    Season out;
    std::vector<Ranking> rankings;
    store_.read([&](Db &db) {
        const std::optional<store::Series> series = db.series(seriesId);
        if (!series)
            throw Refused(Why::NotFound, "series", "no such season");
        out.series = *series;
        for (const std::int64_t id : db.seriesEvents(seriesId)) {
            const std::optional<store::EventSummary> event = db.eventSummary(id);
            out.events.push_back(*event);
            // Only results made public count: published or final.
            const Phase phase = phaseOf(*event, settings_.clock());
            // An event that is not public still gets an entry, with no rows. That keeps rankings
            // in step with out.events, so one index means the same event in both.
            rankings.push_back(phase == Phase::Published || phase == Phase::Final
                                   ? rankingOf(db, *event)
                                   : Ranking{phase, 0, 0, {}});
        }
    });
    // all_of is true of an empty list, so a season without events is ruled out first: it is not
    // final.
    out.final =
        !rankings.empty() && std::all_of(rankings.begin(), rankings.end(),
                                         [](const Ranking &r) { return r.phase == Phase::Final; });
    // A pilot is the same pilot from one event to the next by name.
    std::map<std::string, SeasonRow> byName;
    for (std::size_t e = 0; e < rankings.size(); ++e)
        for (const Row &row : rankings[e].rows) {
            // Rank 0 marks a row without a place in the ranking. It adds no total, so the event
            // does not count as flown.
            if (row.rank == 0)
                continue;
            SeasonRow &s = byName[row.pilot];
            s.pilot = row.pilot;
            // One place per event, in the order of the season. Events the pilot has no total for
            // stay empty, which is not the same as a total of 0, a flight without penalties.
            s.totals.resize(rankings.size());
            s.totals[e] = row.total;
        }
    std::vector<SeasonRow> rows;
    for (auto &[name, s] : byName) {
        s.totals.resize(rankings.size());
        std::vector<int> flown;
        for (const auto &t : s.totals)
            if (t)
                flown.push_back(*t);
        // Ascending, so the totals that count are at the front. For the best 3 of 120, 40, 300 and
        // 80 these are 40, 80 and 120, together 240. A pilot with two flights has both counted,
        // and counted is then 2.
        std::sort(flown.begin(), flown.end());
        s.flown = static_cast<int>(flown.size());
        // Points are penalties: the best events are those with the fewest.
        const std::size_t counted = out.series.rule == store::SeriesRule::BestOf
                                        ? std::min<std::size_t>(flown.size(), out.series.bestN)
                                        : flown.size();
        s.counted = static_cast<int>(counted);
        // Added up in a wider type and capped at 2,000,000,000, which still fits an int, so a very
        // large sum cannot wrap round to a negative one and win the season.
        long long total = 0;
        for (std::size_t i = 0; i < counted; ++i)
            total += flown[i];
        s.total = static_cast<int>(std::min<long long>(total, 2'000'000'000));
        rows.push_back(s);
    }
    // More events counted first (a pilot who missed one is not ahead for
    // it), then the fewest points, then the name.
    std::sort(rows.begin(), rows.end(), [](const SeasonRow &a, const SeasonRow &b) {
        if (a.counted != b.counted)
            return a.counted > b.counted;
        if (a.total != b.total)
            return a.total < b.total;
        return a.pilot < b.pilot;
    });
    // Equal rows share a rank and the next one skips ahead. With counted and total of 3/240,
    // 3/250, 3/250 and 2/90 the ranks are 1, 2, 2 and 4. It relies on the sort above, which puts
    // equal rows next to each other.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].rank =
            i > 0 && rows[i].counted == rows[i - 1].counted && rows[i].total == rows[i - 1].total
                ? rows[i - 1].rank
                : static_cast<int>(i) + 1;
    out.rows = std::move(rows);
    return out;
}

} // namespace portal::competition
