#include "server.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include "document.h"
#include "files.h"
#include "secrets.h"
#include "task.h"
#include "route.h"

namespace portal::web {

namespace {

using competition::Actor;
using competition::Phase;
using competition::Refused;
using competition::Why;
using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Bounds of a request's body, checked on its Content-Length before it is
// read: a form, a pilot's hand-in, an event's task and route.
constexpr std::size_t kFormBytes = 64u << 10;
constexpr std::size_t kUploadOverhead = 256u << 10;
constexpr std::size_t kHandinBytes =
    static_cast<std::size_t>(navtrak::kMaxDocumentBytes) + kUploadOverhead;
constexpr std::size_t kEventBytes = judge::kMaxTaskBytes + judge::kMaxRouteBytes + kUploadOverhead;
constexpr std::size_t kMaxStaticBytes = 1u << 20;

constexpr const char *kSessionCookie = "navtrak_session";
constexpr const char *kLoginCookie = "navtrak_login";

// No script, style, picture or connection but the portal's own files; no
// inline script or style; no frame; forms post back here only.
constexpr const char *kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

thread_local std::chrono::steady_clock::time_point requestStart;

const std::regex kHandinPath(R"(/p/[A-Za-z0-9_-]{43}/handin)");

int statusOf(Why why) {
    switch (why) {
    case Why::Invalid: return 422;
    case Why::Forbidden: return 403;
    case Why::NotFound: return 404;
    case Why::Conflict: return 409;
    case Why::TooMany: break;
    }
    return 429;
}

// The id of a page's path, whose pattern takes digits alone.
std::int64_t idOf(const std::string &text) {
    if (text.empty() || text.size() > 18)
        throw Refused(Why::NotFound, "id", "no such page");
    return std::stoll(text);
}

// The id a form's field names (a hidden pilot, a chosen event): digits
// alone, refused with the field otherwise, never handed to std::stoll.
std::int64_t idOf(const std::string &text, const std::string &fieldName) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos)
        throw Refused(Why::Invalid, fieldName,
                      fieldName + ": not one of this portal's numbers; reload the page and "
                                  "send it again");
    return std::stoll(text);
}

// A cookie of the request, or "".
std::string cookieOf(const Request &req, const std::string &name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        const std::size_t end = std::min(header.find(';', at), header.size());
        std::string pair = header.substr(at, end - at);
        const std::size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

// A field of a posted form, urlencoded or multipart; "" when absent.
std::string field(const Request &req, const std::string &name) {
    if (req.has_param(name))
        return req.get_param_value(name);
    if (req.has_file(name))
        return req.get_file_value(name).content;
    return "";
}

// Whole points as a form gives them: an optional minus and up to seven
// digits.
int pointsOf(const std::string &text, const std::string &fieldName) {
    static const std::regex number(R"(\s*(-?[0-9]{1,7})\s*)");
    std::smatch m;
    if (!std::regex_match(text, m, number))
        throw Refused(Why::Invalid, fieldName,
                      fieldName + ": expected whole points, such as 0 or 15");
    return std::stoi(m[1]);
}

std::int64_t timeOf(const std::string &text, const std::string &fieldName) {
    const std::optional<std::int64_t> at = competition::parseTime(text);
    if (!at)
        throw Refused(Why::Invalid, fieldName,
                      fieldName + ": expected a date and time in UTC, such as 2026-07-14T16:20");
    return *at;
}

// The fields of a multipart upload, received through cpp-httplib's
// content reader and counted as they come: a file past its bound is
// dropped and marked, never kept whole.
struct Upload {
    std::map<std::string, std::string> fields;
    std::set<std::string> oversized;
    bool complete = false;
};

Upload receive(const httplib::ContentReader &reader,
               const std::map<std::string, std::size_t> &bounds) {
    Upload upload;
    std::string current;
    std::size_t textBytes = 0;
    upload.complete = reader(
        [&](const httplib::MultipartFormData &part) {
            current = part.name;
            upload.fields.emplace(current, "");
            return true;
        },
        [&](const char *data, std::size_t length) {
            const auto bound = bounds.find(current);
            const std::size_t limit = bound == bounds.end() ? kFormBytes : bound->second;
            std::string &value = upload.fields[current];
            if (bound == bounds.end())
                textBytes += length;
            if (upload.oversized.count(current) || value.size() + length > limit ||
                textBytes > kFormBytes) {
                upload.oversized.insert(current);
                value.clear();
                value.shrink_to_fit();
                return true; // read on, keep nothing: the refusal says which field
            }
            value.append(data, length);
            return true;
        });
    return upload;
}

std::string get(const Upload &upload, const std::string &name) {
    const auto found = upload.fields.find(name);
    return found == upload.fields.end() ? "" : found->second;
}

} // namespace

std::string loggedPath(const std::string &path) {
    // A link's token may stand anywhere in a path a client makes up (after
    // another link, say): every run that could be one goes, and the rest of
    // a pilot's path only when it is one of the portal's own.
    static const std::regex token("[A-Za-z0-9_-]{43,}");
    const std::string shown = std::regex_replace(path, token, "[link]");
    if (shown.rfind("/p/", 0) != 0)
        return shown;
    const std::size_t end = shown.find('/', 3);
    const std::string rest = end == std::string::npos ? "" : shown.substr(end);
    static const std::set<std::string> known = {
        "", "/handin", "/protest", "/sheet.pdf", "/map.png", "/route.kml", "/briefing.pdf"};
    return "/p/[link]" + (known.count(rest) ? rest : std::string("/..."));
}

// cpp-httplib 0.11 listens with a backlog of 5 connections: a burst of
// pilots handing in at once overflows it, and the kernel drops connections
// that the clients already count as open. Listening again on the bound
// socket widens its backlog.
class Listener : public httplib::Server {
public:
    bool widenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

struct Server::Impl {
    Impl(competition::Competition &c, Options o) : competition(c), options(std::move(o)) {}

    competition::Competition &competition;
    Options options;
    Templates templates;
    Listener http;
    // A stop asked before run() listens must still end it: cpp-httplib's
    // stop() does nothing until its server runs (see Server::stop).
    std::atomic<bool> stopAsked{false}, runStarted{false}, runEnded{false};
    struct Static {
        std::string bytes, type;
    };
    std::map<std::string, Static> statics;

    // ---- Who is asking -------------------------------------------------------

    struct Visitor {
        std::optional<Actor> actor;
        std::string token; // the session's, "" without one
    };

    Visitor visitor(const Request &req) {
        Visitor v;
        const std::string token = cookieOf(req, kSessionCookie);
        if (!token.empty()) {
            v.actor = competition.sessionActor(token);
            if (v.actor)
                v.token = token;
        }
        return v;
    }

    std::string address(const Request &req) const {
        if (options.behindTlsProxy) {
            const std::string forwarded = req.get_header_value("X-Forwarded-For");
            if (!forwarded.empty()) {
                const std::size_t comma = forwarded.rfind(',');
                std::string last =
                    comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
                last.erase(0, last.find_first_not_of(' '));
                return last.substr(0, 100);
            }
        }
        return req.remote_addr;
    }

    std::string cookie(const std::string &name, const std::string &value, int maxAge) const {
        return name + "=" + value +
               "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge) +
               (options.behindTlsProxy ? "; Secure" : "");
    }

    // A CSRF token of the form's credential; the same credential gives the
    // same token, which no other site can read nor make.
    static std::string csrfOf(const std::string &credential, const char *purpose) {
        return secrets::mac(credential, purpose);
    }

    static void checkCsrf(const std::string &given, const std::string &credential,
                          const char *purpose) {
        if (credential.empty() || given.empty() ||
            !secrets::sameSecret(given, csrfOf(credential, purpose)))
            throw Refused(Why::Forbidden, "csrf",
                          "this form has expired or did not come from this portal: "
                          "reload the page and send it again");
    }

    Actor staff(const Visitor &v) {
        if (!v.actor)
            throw Refused(Why::Forbidden, "", "log in first");
        if (v.actor->mustChange)
            throw Refused(Why::Forbidden, "", "choose your own password first (Account)");
        return *v.actor;
    }

    // ---- Pages ------------------------------------------------------------------

    json base(const Visitor &v, const std::string &title) const {
        json ctx = {{"title", title}};
        if (v.actor) {
            ctx["actor"] = {{"name", v.actor->name},
                            {"organiser", v.actor->organiser()},
                            {"mustChange", v.actor->mustChange}};
            ctx["csrf"] = csrfOf(v.token, "csrf");
        }
        return ctx;
    }

    void page(Response &res, const std::string &name, const json &ctx, int status = 200) {
        res.status = status;
        res.set_content(templates.page(name, ctx), "text/html; charset=utf-8");
    }

    void redirect(Response &res, const std::string &to) {
        res.status = 303;
        res.set_header("Location", to);
        res.set_content("", "text/plain");
    }

    void download(Response &res, const competition::Download &d, bool attachment) {
        res.status = 200;
        if (attachment && !d.name.empty())
            res.set_header("Content-Disposition", "attachment; filename=\"" + d.name + "\"");
        res.set_content(d.bytes, d.type);
    }

    void refused(const Request &req, Response &res, const Refused &r) {
        const Visitor v = visitor(req);
        json ctx = base(v, "Refused");
        ctx["message"] = r.what();
        ctx["field"] = r.field();
        ctx["status"] = statusOf(r.why());
        if (r.why() == Why::Forbidden && !v.actor && r.field().empty())
            ctx["login"] = true;
        // A pilot refused on their link's pages goes back to their page, the
        // one address they have, rather than to the list of competitions.
        static const std::regex pilotPage(R"((/p/[A-Za-z0-9_-]{43})(/.*)?)");
        std::smatch link;
        if (r.field() != "link" && std::regex_match(req.path, link, pilotPage))
            ctx["back"] = link[1].str();
        page(res, "error", ctx, statusOf(r.why()));
    }

    // Runs handler, turning a refusal into its page.
    template <class F> auto guard(F handler) {
        return [this, handler](const Request &req, Response &res) {
            try {
                handler(req, res);
            } catch (const Refused &r) {
                refused(req, res, r);
            }
        };
    }
    template <class F> auto guardUpload(F handler) {
        return [this, handler](const Request &req, Response &res,
                               const httplib::ContentReader &reader) {
            try {
                handler(req, res, reader);
            } catch (const Refused &r) {
                refused(req, res, r);
            }
        };
    }

    // ---- Contexts ---------------------------------------------------------------

    static json subtotalsJson(const store::Subtotals &s) {
        return {{"gates", s.gates},   {"checkpoints", s.checkpoints},
                {"photos", s.photos}, {"irregularities", s.irregularities},
                {"turns", s.turns},   {"landing", s.landing},
                {"others", s.others}};
    }

    static json rankingJson(const competition::Ranking &ranking) {
        json rows = json::array();
        for (const competition::Row &r : ranking.rows)
            rows.push_back({{"rank", r.rank ? json(std::to_string(r.rank)) : json("")},
                            {"ranked", r.rank > 0},
                            {"pilotId", std::to_string(r.pilotId)},
                            {"pilot", r.pilot},
                            {"class", r.pilotClass},
                            {"total", r.rank ? json(std::to_string(r.total)) : json("")},
                            {"status", r.status},
                            {"truncated", r.truncated},
                            {"subtotals", subtotalsJson(r.subtotals)}});
        return rows;
    }

    static json linesJson(const std::vector<competition::Line> &lines) {
        json out = json::array();
        for (const competition::Line &l : lines)
            out.push_back({{"line", l.line},
                           {"points", std::to_string(l.points)},
                           {"rule", l.rule},
                           {"decided", l.automatic.has_value()},
                           {"automatic", l.automatic ? std::to_string(*l.automatic) : ""},
                           {"reason", l.reason},
                           {"judge", l.judge},
                           {"date", l.date}});
        return out;
    }

    static json decisionsJson(const std::vector<store::Decision> &decisions) {
        json out = json::array();
        for (const store::Decision &d : decisions)
            out.push_back({{"id", std::to_string(d.id)},
                           {"line", d.line},
                           {"old", std::to_string(d.oldPoints)},
                           {"points", std::to_string(d.points)},
                           {"reason", d.reason},
                           {"judge", d.judgeName},
                           {"at", competition::shownTime(d.decidedAt)},
                           {"protest", d.protestId ? std::to_string(*d.protestId) : ""}});
        return out;
    }

    static json protestsJson(const std::vector<store::Protest> &protests) {
        json out = json::array();
        for (const store::Protest &p : protests)
            out.push_back({{"id", std::to_string(p.id)},
                           {"pilotId", std::to_string(p.pilotId)},
                           {"line", p.line},
                           {"text", p.text},
                           {"filed", competition::shownTime(p.filedAt)},
                           {"answered", p.answer.has_value()},
                           {"answer", p.answer.value_or("")},
                           {"by", p.answeredByName},
                           {"at", p.answeredAt ? competition::shownTime(*p.answeredAt) : ""}});
        return out;
    }

    static json eventJson(const store::EventSummary &e, Phase phase) {
        const std::string name = competition::phaseName(phase);
        return {{"id", std::to_string(e.id)},
                {"title", e.title},
                {"phase", name},
                {"phaseText", phaseText(phase)},
                {"final", phase == Phase::Final},
                {"opens", competition::shownTime(e.opensAt)},
                {"closes", competition::shownTime(e.closesAt)},
                {"deadline", competition::shownTime(e.protestDeadline)},
                {"opensForm", competition::formTime(e.opensAt)},
                {"closesForm", competition::formTime(e.closesAt)},
                {"deadlineForm", competition::formTime(e.protestDeadline)}};
    }

    static std::string phaseText(Phase phase) {
        switch (phase) {
        case Phase::Draft: return "draft: not yet open to pilots";
        case Phase::Upcoming: return "open soon: hand-ins not yet taken";
        case Phase::Open: return "open: hand-ins taken";
        case Phase::Closed: return "hand-ins closed: results provisional";
        case Phase::Published: return "results published: provisional, protests open";
        case Phase::Final: break;
        }
        return "final results";
    }

    json pilotPageJson(const competition::PilotPage &p) const {
        json ctx = {{"event", eventJson(p.event, p.phase)},
                    {"pilot", p.pilot.name},
                    {"pilotId", std::to_string(p.pilot.id)},
                    {"class", p.pilot.pilotClass},
                    {"canHandIn", p.canHandIn},
                    {"canProtest", p.canProtest},
                    {"lines", linesJson(p.lines)},
                    {"decisions", decisionsJson(p.decisions)},
                    {"protests", protestsJson(p.protests)},
                    {"hasProtests", !p.protests.empty()},
                    {"hasDecisions", !p.decisions.empty()}};
        json handins = json::array();
        for (std::size_t i = 0; i < p.handins.size(); ++i)
            handins.push_back({{"id", std::to_string(p.handins[i].id)},
                               {"at", competition::shownTime(p.handins[i].receivedAt)},
                               {"size", std::to_string(p.handins[i].size)},
                               {"sha256", p.handins[i].sha256},
                               {"counts", i == 0}});
        ctx["handins"] = handins;
        ctx["handedIn"] = !p.handins.empty();
        if (!p.handins.empty())
            ctx["handinId"] = std::to_string(p.handins.front().id);
        if (p.result) {
            ctx["scored"] = !p.result->error;
            ctx["error"] = p.result->error.value_or("");
            ctx["total"] = std::to_string(p.result->total);
            ctx["subtotals"] = subtotalsJson(p.result->subtotals);
            ctx["truncated"] = p.result->truncated;
        }
        return ctx;
    }

    std::string publicBase(const Request &req) const {
        std::string host = req.get_header_value("Host");
        if (host.empty() || host.size() > 255 ||
            host.find_first_of(" \t\r\n\"'<>\\/") != std::string::npos)
            host = options.host + ":" + std::to_string(options.port);
        return (options.behindTlsProxy ? "https://" : "http://") + host;
    }

    void linksPage(const Request &req, Response &res, const Visitor &v, std::int64_t eventId,
                   const std::vector<competition::PilotLink> &links) {
        json ctx = base(v, "Hand-in links");
        ctx["eventId"] = std::to_string(eventId);
        json list = json::array();
        for (const competition::PilotLink &l : links)
            list.push_back({{"pilot", l.name},
                            {"path", "/p/" + l.token},
                            {"url", publicBase(req) + "/p/" + l.token}});
        ctx["links"] = list;
        page(res, "links", ctx);
    }

    // ---- Routes -------------------------------------------------------------------

    void routes();
    void publicRoutes();
    void accountRoutes();
    void organiserRoutes();
    void judgeRoutes();
    void pilotRoutes();
};

void Server::Impl::publicRoutes() {
    http.Get("/", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 json ctx = base(v, "Navtrak competitions");
                 json events = json::array();
                 const std::int64_t now = competition::systemClock();
                 for (const store::EventSummary &e : competition.events()) {
                     const Phase phase = competition::phaseOf(e, now);
                     if (phase == Phase::Draft && !(v.actor && v.actor->organiser()))
                         continue;
                     events.push_back(eventJson(e, phase));
                 }
                 ctx["events"] = events;
                 json seasons = json::array();
                 for (const store::Series &s : competition.allSeries())
                     seasons.push_back({{"id", std::to_string(s.id)}, {"title", s.title}});
                 ctx["seasons"] = seasons;
                 ctx["hasEvents"] = !events.empty();
                 ctx["hasSeasons"] = !seasons.empty();
                 ctx["organiser"] = v.actor && v.actor->organiser() && !v.actor->mustChange;
                 page(res, "home", ctx);
             }));

    http.Get(R"(/events/(\d+))", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const std::int64_t id = idOf(req.matches[1]);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 const competition::EventPage e = competition.eventPage(actor, id);
                 json ctx = base(v, e.event.title);
                 ctx["event"] = eventJson(e.event, e.phase);
                 ctx["staff"] = e.staff;
                 ctx["organiser"] = e.staff && actor && actor->organiser();
                 ctx["judging"] = e.judging;
                 ctx["rankingShown"] = e.rankingShown;
                 ctx["sheetsShown"] = e.sheetsShown;
                 ctx["ranking"] = rankingJson(e.ranking);
                 ctx["revision"] = std::to_string(e.ranking.revision);
                 ctx["routeName"] = e.routeName;
                 ctx["routeWarnings"] = e.routeWarnings;
                 json judges = json::array();
                 for (const store::Account &a : e.judges)
                     judges.push_back({{"id", std::to_string(a.id)}, {"name", a.name}});
                 ctx["judges"] = judges;
                 // Decisions and protests name their pilot.
                 std::map<std::string, std::string> names;
                 for (const competition::Row &r : e.ranking.rows)
                     names[std::to_string(r.pilotId)] = r.pilot;
                 json protests = protestsJson(e.protests), decisions = decisionsJson(e.decisions);
                 for (std::size_t i = 0; i < e.protests.size(); ++i)
                     protests[i]["pilot"] = names[std::to_string(e.protests[i].pilotId)];
                 for (std::size_t i = 0; i < e.decisions.size(); ++i)
                     decisions[i]["pilot"] = names[std::to_string(e.decisions[i].pilotId)];
                 ctx["protests"] = protests;
                 ctx["decisions"] = decisions;
                 ctx["hasProtests"] = !e.protests.empty();
                 ctx["hasDecisions"] = !e.decisions.empty();
                 ctx["hasRouteWarnings"] = !e.routeWarnings.empty();
                 json revisions = json::array();
                 for (const store::Snapshot &s : e.revisions)
                     revisions.push_back({{"revision", std::to_string(s.revision)},
                                          {"reason", s.reason},
                                          {"at", competition::shownTime(s.madeAt)}});
                 ctx["revisions"] = revisions;
                 ctx["hasRevisions"] = !revisions.empty();
                 json audit = json::array();
                 for (const store::Audit &a : e.audit)
                     audit.push_back({{"at", competition::shownTime(a.at)},
                                      {"actor", a.actor},
                                      {"action", a.action},
                                      {"detail", a.detail}});
                 ctx["audit"] = audit;
                 const bool canOpen = e.phase == Phase::Draft, canClose = e.phase == Phase::Open,
                            canPublish = e.phase == Phase::Closed,
                            canEndProtests = e.phase == Phase::Published &&
                                             competition::systemClock() < e.event.protestDeadline,
                            canFinalise = e.phase == Phase::Published,
                            canReopen = e.phase == Phase::Published;
                 ctx["canOpen"] = canOpen;
                 ctx["canClose"] = canClose;
                 ctx["canPublish"] = canPublish;
                 ctx["canEndProtests"] = canEndProtests;
                 ctx["canFinalise"] = canFinalise;
                 ctx["canReopen"] = canReopen;
                 ctx["editable"] = e.phase != Phase::Final;
                 page(res, "event", ctx);
             }));

    http.Get(R"(/events/(\d+)/live)", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const std::int64_t id = idOf(req.matches[1]);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 const competition::EventPage e = competition.eventPage(actor, id);
                 json ctx = base(v, e.event.title + " (live)");
                 ctx["event"] = eventJson(e.event, e.phase);
                 ctx["ranking"] = rankingJson(e.ranking);
                 ctx["rankingShown"] = e.rankingShown;
                 ctx["mark"] = std::to_string(e.ranking.mark);
                 ctx["live"] = true;
                 page(res, "live", ctx);
             }));

    http.Get(R"(/events/(\d+)/(results\.csv|results\.pdf|results\.json|bundle\.zip))",
             guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 const std::string what = req.matches[2];
                 download(res, competition.eventFile(actor, idOf(req.matches[1]), what),
                          what != "results.json");
             }));

    // The JSON API: the events, and each event's results.
    http.Get("/api/events", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 json list = json::array();
                 const std::int64_t now = competition::systemClock();
                 for (const store::EventSummary &e : competition.events()) {
                     const Phase phase = competition::phaseOf(e, now);
                     if (phase == Phase::Draft && !(v.actor && v.actor->organiser()))
                         continue;
                     list.push_back({{"id", e.id},
                                     {"title", e.title},
                                     {"phase", competition::phaseName(phase)},
                                     {"opens", files::isoDate(e.opensAt)},
                                     {"closes", files::isoDate(e.closesAt)},
                                     {"protest_deadline", files::isoDate(e.protestDeadline)},
                                     {"results", "/api/events/" + std::to_string(e.id)}});
                 }
                 res.set_content(list.dump(1, ' ', false, json::error_handler_t::replace),
                                 "application/json");
             }));
    http.Get(R"(/api/events/(\d+))", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 download(res, competition.eventFile(actor, idOf(req.matches[1]), "results.json"),
                          false);
             }));

    http.Get(
        R"(/events/(\d+)/revisions/(\d+))", guard([this](const Request &req, Response &res) {
            const Visitor v = visitor(req);
            const std::int64_t id = idOf(req.matches[1]);
            const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
            const competition::EventPage e = competition.eventPage(actor, id);
            const std::optional<store::Snapshot> s =
                competition.revision(actor, id, static_cast<int>(idOf(req.matches[2])));
            if (!s)
                throw Refused(Why::NotFound, "revision", "no such revision");
            const json content = json::parse(s->content, nullptr, false);
            json ctx = base(v, e.event.title + ", revision " + std::to_string(s->revision));
            ctx["event"] = eventJson(e.event, e.phase);
            ctx["revision"] = std::to_string(s->revision);
            ctx["reason"] = s->reason;
            ctx["at"] = competition::shownTime(s->madeAt);
            json rows = json::array();
            if (content.is_object())
                for (const json &r : content["ranking"])
                    rows.push_back(
                        {{"ranked", r.value("rank", 0) > 0},
                         {"rank", r.value("rank", 0) ? std::to_string(r.value("rank", 0)) : ""},
                         {"pilot", r.value("pilot", "")},
                         {"total", r.value("rank", 0) ? std::to_string(r.value("total", 0)) : ""},
                         {"status", r.value("status", "")}});
            ctx["rows"] = rows;
            page(res, "revision", ctx);
        }));

    http.Get(R"(/pilots/(\d+))", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 const competition::PilotPage p =
                     competition.resultPage(actor, idOf(req.matches[1]));
                 json ctx = base(v, p.pilot.name + ", " + p.event.title);
                 ctx.update(pilotPageJson(p));
                 page(res, "result", ctx);
             }));

    http.Get(R"(/pilots/(\d+)/(sheet\.pdf|map\.png|result\.json|bundle\.zip))",
             guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor *actor = v.actor && !v.actor->mustChange ? &*v.actor : nullptr;
                 const std::string what = req.matches[2];
                 download(res, competition.resultFile(actor, idOf(req.matches[1]), what),
                          what == "sheet.pdf" || what == "bundle.zip");
             }));

    http.Get(R"(/seasons/(\d+))", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const competition::Season s = competition.season(idOf(req.matches[1]));
                 json ctx = base(v, s.series.title);
                 ctx["seasonId"] = std::to_string(s.series.id);
                 ctx["rule"] =
                     s.series.rule == store::SeriesRule::Sum
                         ? std::string("the sum of every event")
                         : "the best " + std::to_string(s.series.bestN) + " events of each pilot";
                 ctx["final"] = s.final;
                 json events = json::array();
                 for (const store::EventSummary &e : s.events)
                     events.push_back({{"id", std::to_string(e.id)}, {"title", e.title}});
                 ctx["events"] = events;
                 json rows = json::array();
                 for (const competition::SeasonRow &r : s.rows) {
                     json totals = json::array();
                     for (const auto &t : r.totals)
                         totals.push_back({{"total", t ? std::to_string(*t) : "–"}});
                     rows.push_back({{"rank", std::to_string(r.rank)},
                                     {"pilot", r.pilot},
                                     {"total", std::to_string(r.total)},
                                     {"counted", std::to_string(r.counted)},
                                     {"flown", std::to_string(r.flown)},
                                     {"totals", totals}});
                 }
                 ctx["rows"] = rows;
                 ctx["organiser"] = v.actor && v.actor->organiser() && !v.actor->mustChange;
                 if (ctx["organiser"]) {
                     json all = json::array();
                     for (const store::EventSummary &e : competition.events())
                         all.push_back({{"id", std::to_string(e.id)}, {"title", e.title}});
                     ctx["allEvents"] = all;
                 }
                 page(res, "season", ctx);
             }));

    http.Get(R"(/static/([a-z0-9-]+\.(css|js|png|svg)))",
             [this](const Request &req, Response &res) {
                 const auto found = statics.find(req.matches[1]);
                 if (found == statics.end()) {
                     res.status = 404;
                     return;
                 }
                 res.set_header("Cache-Control", "public, max-age=3600");
                 res.set_content(found->second.bytes, found->second.type);
             });
}

void Server::Impl::accountRoutes() {
    http.Get("/login", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 std::string token = cookieOf(req, kLoginCookie);
                 if (!secrets::looksLikeToken(token)) {
                     token = secrets::newToken();
                     res.set_header("Set-Cookie", cookie(kLoginCookie, token, 3600));
                 }
                 json ctx = base(v, "Log in");
                 ctx["loginCsrf"] = csrfOf(token, "login");
                 page(res, "login", ctx);
             }));

    http.Post("/login", guard([this](const Request &req, Response &res) {
                  checkCsrf(field(req, "csrf"), cookieOf(req, kLoginCookie), "login");
                  const Actor actor =
                      competition.login(field(req, "name"), field(req, "password"), address(req));
                  const std::string token = competition.openSession(actor);
                  res.set_header("Set-Cookie", cookie(kSessionCookie, token, 12 * 3600));
                  redirect(res, actor.mustChange ? "/account" : "/");
              }));

    http.Post("/logout", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  if (v.actor) {
                      checkCsrf(field(req, "csrf"), v.token, "csrf");
                      competition.closeSession(v.token);
                  }
                  res.set_header("Set-Cookie", cookie(kSessionCookie, "", 0));
                  redirect(res, "/");
              }));

    http.Get("/account", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 if (!v.actor)
                     throw Refused(Why::Forbidden, "", "log in first");
                 json ctx = base(v, "Your account");
                 page(res, "account", ctx);
             }));

    http.Post("/account/password", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  if (!v.actor)
                      throw Refused(Why::Forbidden, "", "log in first");
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  if (field(req, "password") != field(req, "again"))
                      throw Refused(Why::Invalid, "again", "again: not the same new password");
                  // Every other session of the account has ended; this
                  // browser goes on in a new one.
                  const std::string token = competition.changePassword(
                      *v.actor, field(req, "current"), field(req, "password"));
                  res.set_header("Set-Cookie", cookie(kSessionCookie, token, 12 * 3600));
                  redirect(res, "/");
              }));

    http.Get("/accounts", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor actor = staff(v);
                 json ctx = base(v, "Accounts");
                 json list = json::array();
                 for (const store::Account &a : competition.accounts(actor))
                     list.push_back({{"name", a.name},
                                     {"role", store::roleName(a.role)},
                                     {"pending", a.mustChange}});
                 ctx["accounts"] = list;
                 page(res, "accounts", ctx);
             }));

    http.Post("/accounts", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::string role = field(req, "role");
                  if (role != "judge" && role != "organiser")
                      throw Refused(Why::Invalid, "role", "role: judge or organiser");
                  const std::string name = field(req, "name");
                  const std::string password = competition.addAccount(
                      &actor, name, role == "judge" ? store::Role::Judge : store::Role::Organiser);
                  json ctx = base(v, "New account");
                  ctx["name"] = name;
                  ctx["password"] = password;
                  page(res, "account_made", ctx);
              }));
}

void Server::Impl::organiserRoutes() {
    http.Get("/events/new", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 staff(v);
                 json ctx = base(v, "New event");
                 const std::int64_t now = competition::systemClock();
                 ctx["opens"] = competition::formTime(now - now % 3600 + 3600);
                 ctx["closes"] = competition::formTime(now - now % 3600 + 3600 + 7 * 86400);
                 ctx["deadline"] = competition::formTime(now - now % 3600 + 3600 + 9 * 86400);
                 page(res, "event_new", ctx);
             }));

    http.Post(
        "/events/new", guardUpload([this](const Request &req, Response &res,
                                          const httplib::ContentReader &reader) {
            const Visitor v = visitor(req);
            const Actor actor = staff(v);
            if (!req.is_multipart_form_data())
                throw Refused(Why::Invalid, "task", "send the form as the page does (multipart)");
            const Upload upload =
                receive(reader, {{"task", judge::kMaxTaskBytes}, {"route", judge::kMaxRouteBytes}});
            checkCsrf(get(upload, "csrf"), v.token, "csrf");
            for (const std::string &name : upload.oversized)
                throw Refused(Why::Invalid, name, name + ": too large");
            competition::NewEvent e;
            e.title = get(upload, "title");
            e.lang = get(upload, "lang").empty() ? "fr" : get(upload, "lang");
            e.taskBytes = get(upload, "task");
            e.routeBytes = get(upload, "route");
            e.opensAt = timeOf(get(upload, "opens"), "opens");
            e.closesAt = timeOf(get(upload, "closes"), "closes");
            e.protestDeadline = timeOf(get(upload, "deadline"), "deadline");
            const std::int64_t id = competition.createEvent(actor, e);
            redirect(res, "/events/" + std::to_string(id));
        }));

    // The organiser's buttons of an event.
    const auto action =
        [this](const char *path,
               std::function<void(const Actor &, std::int64_t, const Request &)> run) {
            http.Post(std::string(R"(/events/(\d+)/)") + path,
                      guard([this, run](const Request &req, Response &res) {
                          const Visitor v = visitor(req);
                          const Actor actor = staff(v);
                          checkCsrf(field(req, "csrf"), v.token, "csrf");
                          const std::int64_t id = idOf(req.matches[1]);
                          run(actor, id, req);
                          redirect(res, "/events/" + std::to_string(id));
                      }));
        };
    action("open", [this](const Actor &a, std::int64_t id, const Request &) {
        competition.openEvent(a, id);
    });
    action("close", [this](const Actor &a, std::int64_t id, const Request &) {
        competition.closeNow(a, id);
    });
    action("end-protests", [this](const Actor &a, std::int64_t id, const Request &) {
        competition.endProtestsNow(a, id);
    });
    action("publish", [this](const Actor &a, std::int64_t id, const Request &) {
        competition.publish(a, id);
    });
    action("reopen",
           [this](const Actor &a, std::int64_t id, const Request &) { competition.reopen(a, id); });
    action("finalise", [this](const Actor &a, std::int64_t id, const Request &) {
        competition.finalise(a, id);
    });
    action("times", [this](const Actor &a, std::int64_t id, const Request &req) {
        competition.setTimes(a, id, timeOf(field(req, "opens"), "opens"),
                             timeOf(field(req, "closes"), "closes"),
                             timeOf(field(req, "deadline"), "deadline"));
    });
    action("judges", [this](const Actor &a, std::int64_t id, const Request &req) {
        competition.addJudge(a, id, field(req, "name"));
    });
    http.Post(R"(/events/(\d+)/judges/(\d+)/remove)",
              guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::int64_t id = idOf(req.matches[1]);
                  competition.removeJudge(actor, id, idOf(req.matches[2]));
                  redirect(res, "/events/" + std::to_string(id));
              }));

    // Pilots, one a line: "name", "name; class" or "name; class; account".
    http.Post(R"(/events/(\d+)/pilots)", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::int64_t id = idOf(req.matches[1]);
                  std::vector<competition::NewPilot> pilots;
                  const std::string text = field(req, "pilots");
                  std::size_t at = 0;
                  while (at <= text.size()) {
                      std::size_t end = text.find('\n', at);
                      if (end == std::string::npos)
                          end = text.size();
                      std::string line = text.substr(at, end - at);
                      at = end + 1;
                      if (!line.empty() && line.back() == '\r')
                          line.pop_back();
                      if (line.find_first_not_of(" \t") == std::string::npos)
                          continue;
                      competition::NewPilot p;
                      std::vector<std::string> parts;
                      std::size_t from = 0;
                      for (;;) {
                          const std::size_t semi = line.find(';', from);
                          parts.push_back(line.substr(
                              from, semi == std::string::npos ? std::string::npos : semi - from));
                          if (semi == std::string::npos)
                              break;
                          from = semi + 1;
                      }
                      const auto trimmed = [](std::string s) {
                          s.erase(0, s.find_first_not_of(" \t"));
                          s.erase(s.find_last_not_of(" \t") + 1);
                          return s;
                      };
                      if (parts.size() > 3)
                          throw Refused(Why::Invalid, "pilots",
                                        "pilots: a line is \"name\", \"name; class\" or "
                                        "\"name; class; account\"");
                      p.name = trimmed(parts[0]);
                      p.pilotClass = parts.size() > 1 ? trimmed(parts[1]) : "";
                      p.account = parts.size() > 2 ? trimmed(parts[2]) : "";
                      pilots.push_back(p);
                  }
                  linksPage(req, res, v, id, competition.addPilots(actor, id, pilots));
              }));

    http.Post(R"(/pilots/(\d+)/link)", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  // The old link stops at once: a pilot holding it is locked
                  // out until given the new one, so a stray click must not.
                  if (field(req, "confirm") != "yes")
                      throw Refused(Why::Invalid, "confirm",
                                    "confirm: tick the box to replace the link; the pilot's old "
                                    "link then stops working at once");
                  const competition::PilotLink link =
                      competition.newLink(actor, idOf(req.matches[1]));
                  const competition::PilotPage p = competition.judgePage(actor, link.pilotId);
                  linksPage(req, res, v, p.event.id, {link});
              }));

    http.Get(R"(/events/(\d+)/(briefing\.pdf|route\.kml))",
             guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 download(res,
                          competition.staffBriefing(staff(v), idOf(req.matches[1]), req.matches[2]),
                          true);
             }));

    http.Post("/seasons", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::string rule = field(req, "rule");
                  if (rule != "sum" && rule != "best")
                      throw Refused(Why::Invalid, "rule", "rule: sum or best");
                  const int best = rule == "best" ? pointsOf(field(req, "best"), "best") : 0;
                  const std::int64_t id = competition.createSeries(
                      actor, field(req, "title"),
                      rule == "sum" ? store::SeriesRule::Sum : store::SeriesRule::BestOf, best);
                  redirect(res, "/seasons/" + std::to_string(id));
              }));
    http.Post(R"(/seasons/(\d+)/events)", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::int64_t id = idOf(req.matches[1]);
                  competition.addToSeries(actor, id, idOf(field(req, "event"), "event"));
                  redirect(res, "/seasons/" + std::to_string(id));
              }));
}

void Server::Impl::judgeRoutes() {
    http.Get(R"(/judge/pilots/(\d+))", guard([this](const Request &req, Response &res) {
                 const Visitor v = visitor(req);
                 const Actor actor = staff(v);
                 const competition::PilotPage p =
                     competition.judgePage(actor, idOf(req.matches[1]));
                 json ctx = base(v, p.pilot.name + ", " + p.event.title);
                 ctx.update(pilotPageJson(p));
                 const bool decides =
                     p.event.state != store::EventState::Draft && ctx.value("scored", false);
                 ctx["decides"] = decides;
                 page(res, "judge", ctx);
             }));

    http.Post(R"(/judge/handins/(\d+)/decide)", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::int64_t handin = idOf(req.matches[1]);
                  // The page to go back to: a number, never a text of the
                  // request in a header.
                  const std::int64_t pilot = idOf(field(req, "pilot"), "pilot");
                  const std::int64_t decision = competition.decide(
                      actor, handin, field(req, "line"), pointsOf(field(req, "points"), "points"),
                      field(req, "reason"));
                  redirect(res, "/judge/pilots/" + std::to_string(pilot) +
                                    "?decision=" + std::to_string(decision));
              }));

    http.Post(R"(/judge/protests/(\d+)/answer)", guard([this](const Request &req, Response &res) {
                  const Visitor v = visitor(req);
                  const Actor actor = staff(v);
                  checkCsrf(field(req, "csrf"), v.token, "csrf");
                  const std::string points = field(req, "points");
                  const std::int64_t pilot = idOf(field(req, "pilot"), "pilot");
                  competition.answer(actor, idOf(req.matches[1]), field(req, "answer"),
                                     points.find_first_not_of(" \t") == std::string::npos
                                         ? std::nullopt
                                         : std::optional<int>(pointsOf(points, "points")));
                  redirect(res, "/judge/pilots/" + std::to_string(pilot));
              }));
}

void Server::Impl::pilotRoutes() {
    // The pilot's link: /p/TOKEN. Its forms' CSRF token comes from the link.
    const std::string link = R"(/p/([A-Za-z0-9_-]{43}))";
    http.Get(link, guard([this](const Request &req, Response &res) {
                 const std::string token = req.matches[1];
                 const competition::PilotPage p = competition.pilotPage(token);
                 json ctx = {{"title", p.pilot.name + ", " + p.event.title}};
                 ctx.update(pilotPageJson(p));
                 ctx["link"] = "/p/" + token;
                 ctx["pilotCsrf"] = csrfOf(token, "csrf");
                 ctx["briefing"] = p.event.state != store::EventState::Draft;
                 if (req.has_param("handin"))
                     ctx["received"] = req.get_param_value("handin").substr(0, 18);
                 ctx["published"] = p.phase == Phase::Published || p.phase == Phase::Final;
                 page(res, "pilot", ctx);
             }));

    http.Post(link + "/handin", guardUpload([this](const Request &req, Response &res,
                                                   const httplib::ContentReader &reader) {
                  const std::string token = req.matches[1];
                  if (!req.is_multipart_form_data())
                      throw Refused(Why::Invalid, "document",
                                    "send the form as the page does (multipart)");
                  const Upload upload = receive(
                      reader, {{"document", static_cast<std::size_t>(navtrak::kMaxDocumentBytes)}});
                  checkCsrf(get(upload, "csrf"), token, "csrf");
                  if (upload.oversized.count("document"))
                      throw Refused(Why::Invalid, "document",
                                    "document: larger than " +
                                        std::to_string(navtrak::kMaxDocumentBytes >> 20) +
                                        " MiB; nothing was kept");
                  if (!upload.complete)
                      throw Refused(Why::Invalid, "document", "document: the upload was cut short");
                  const competition::Receipt receipt =
                      competition.handIn(token, get(upload, "document"));
                  redirect(res, "/p/" + token + "?handin=" + std::to_string(receipt.handinId));
              }));

    http.Post(link + "/protest", guard([this](const Request &req, Response &res) {
                  const std::string token = req.matches[1];
                  checkCsrf(field(req, "csrf"), token, "csrf");
                  competition.protest(token, field(req, "line"), field(req, "text"));
                  redirect(res, "/p/" + token);
              }));

    http.Get(link + R"(/(sheet\.pdf|map\.png|briefing\.pdf|route\.kml))",
             guard([this](const Request &req, Response &res) {
                 const std::string token = req.matches[1], what = req.matches[2];
                 if (what == "briefing.pdf" || what == "route.kml")
                     download(res, competition.briefing(token, what), true);
                 else
                     download(res, competition.pilotFile(token, what), what == "sheet.pdf");
             }));
}

void Server::Impl::routes() {
    // What every response carries.
    httplib::Headers headers = {{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"},
                                {"Cross-Origin-Opener-Policy", "same-origin"}};
    if (options.behindTlsProxy)
        headers.emplace("Strict-Transport-Security", "max-age=31536000");
    http.set_default_headers(headers);

    // The body's bound, before the body is read.
    http.set_payload_max_length(std::max(kHandinBytes, kEventBytes));
    http.set_pre_routing_handler([](const Request &req, Response &res) {
        requestStart = std::chrono::steady_clock::now();
        const bool hasLength = req.has_header("Content-Length");
        // A body is bounded by its Content-Length alone: cpp-httplib reads a
        // chunked body to its end whatever its size, even beside a small
        // Content-Length, which the bound below would have believed.
        if (req.has_header("Transfer-Encoding")) {
            res.status = hasLength ? 400 : 411;
            res.set_header("Connection", "close");
            res.set_content(std::to_string(res.status) +
                                (hasLength ? " Bad Request" : " Length Required") +
                                ": send the body with its Content-Length alone, not chunked\n",
                            "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string length = req.get_header_value("Content-Length");
        std::size_t bytes = 0;
        if (hasLength) {
            if (length.empty() || length.size() > 15 ||
                length.find_first_not_of("0123456789") != std::string::npos) {
                res.status = 400;
                res.set_header("Connection", "close");
                res.set_content("400 Bad Request: Content-Length\n", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            bytes = std::stoull(length);
        }
        const std::size_t bound = std::regex_match(req.path, kHandinPath) ? kHandinBytes
                                  : req.path == "/events/new"             ? kEventBytes
                                                                          : kFormBytes;
        if (bytes > bound) {
            res.status = 413;
            res.set_header("Connection", "close");
            res.set_content("413 Payload Too Large: at most " + std::to_string(bound) +
                                " bytes here; nothing was kept\n",
                            "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Pages that show a secret (a link, a one-time password) or a
        // person's state are never cached.
        if (req.path.rfind("/static/", 0) != 0)
            res.set_header("Cache-Control", "no-store");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.set_error_handler([this](const Request &req, Response &res) {
        if (!res.body.empty())
            return;
        json ctx = {{"title", "Error"},
                    {"status", res.status},
                    {"message", res.status == 404   ? "no such page"
                                : res.status == 413 ? "the request is too large; nothing was kept"
                                : res.status == 405 ? "not a way to ask for this page"
                                                    : "the request could not be served"}};
        (void)req;
        res.set_content(templates.page("error", ctx), "text/html; charset=utf-8");
    });
    http.set_exception_handler([this](const Request &req, Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        // A database's message may quote the values it was given: the log
        // takes its beginning only.
        if (what.size() > 300)
            what = what.substr(0, 300) + "...";
        for (char &c : what)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        options.log("error: " + req.method + " " + loggedPath(req.path) + ": " + what);
        res.status = 500;
        json ctx = {{"title", "Error"},
                    {"status", 500},
                    {"message", "the portal met an error; it is in its log"}};
        res.set_content(templates.page("error", ctx), "text/html; charset=utf-8");
    });
    http.set_logger([this](const Request &req, const Response &res) {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - requestStart)
                              .count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f ms", ms);
        options.log(address(req) + " " + req.method + " " + loggedPath(req.path) + " " +
                    std::to_string(res.status) + " " + std::to_string(res.body.size()) + " " +
                    took);
    });
    http.set_read_timeout(30);
    http.set_write_timeout(30);
    http.set_keep_alive_timeout(5);
    const int threads = std::max(2, options.threads);
    http.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };

    publicRoutes();
    accountRoutes();
    organiserRoutes();
    judgeRoutes();
    pilotRoutes();
}

Server::Server(competition::Competition &competition, Options options)
    : impl_(std::make_unique<Impl>(competition, std::move(options))) {}

Server::~Server() = default;

bool Server::prepare(std::string *error) {
    if (!impl_->templates.load(impl_->options.templatesFolder, error))
        return false;
    std::error_code ec;
    const std::map<std::string, std::string> types = {{".css", "text/css; charset=utf-8"},
                                                      {".js", "text/javascript; charset=utf-8"},
                                                      {".png", "image/png"},
                                                      {".svg", "image/svg+xml"}};
    for (const auto &entry : std::filesystem::directory_iterator(impl_->options.staticFolder, ec)) {
        const auto type = types.find(entry.path().extension().string());
        if (type == types.end())
            continue;
        const std::optional<std::string> bytes =
            files::readBounded(entry.path().string(), kMaxStaticBytes, error);
        if (!bytes)
            return false;
        impl_->statics[entry.path().filename().string()] = {*bytes, type->second};
    }
    if (ec) {
        *error = impl_->options.staticFolder + ": " + ec.message();
        return false;
    }
    impl_->routes();
    if (impl_->options.port == 0) {
        port_ = impl_->http.bind_to_any_port(impl_->options.host);
    } else {
        port_ = impl_->options.port;
        if (!impl_->http.bind_to_port(impl_->options.host, port_))
            port_ = -1;
    }
    if (port_ > 0 && !impl_->http.widenBacklog())
        port_ = -1;
    if (port_ <= 0) {
        *error = impl_->options.host + ":" + std::to_string(impl_->options.port) +
                 ": cannot listen there (taken, or not an address of this machine)";
        return false;
    }
    impl_->options.port = port_;
    return true;
}

bool Server::run() {
    impl_->runStarted = true;
    // A stop that came first: it found no run to end, so this one ends here.
    const bool ok = impl_->stopAsked || impl_->http.listen_after_bind();
    impl_->runEnded = true;
    return ok;
}

void Server::stop() {
    impl_->stopAsked = true;
    if (!impl_->runStarted)
        return; // run() sees stopAsked and does not listen
    // run() has begun: cpp-httplib ignores a stop until it runs, so wait for
    // it to run (a moment at most) or to have ended by itself.
    while (!impl_->http.is_running() && !impl_->runEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->http.stop();
}

} // namespace portal::web
