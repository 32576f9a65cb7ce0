/*
 * Turns the bytes of a TOML task into a Task and checks it against the route it names. A reader
 * walks the parsed tables key by key, converting values through small typed helpers that throw a
 * Refusal with the line at fault. The route's path is then resolved against the task's folder, the
 * route is read, and the names the task uses are looked up among the route's gates. The work is
 * done on local copies, so the caller's Task and Route change only once all checks have passed.
 */
#include "task.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "course.h"
#include "files.h"
#include "route.h"
#include "names.h"
#include "toml_reading.h"
#include "units.h"

namespace judge {

namespace {

// Fills the Task it is given while it walks the parsed tables. It copies values and line numbers
// out of the TOML nodes, so nothing in the Task points into the parse tree afterwards. A Refusal
// can leave the Task half filled, which is why parseTask hands it a local one.
class TaskReader {
public:
    explicit TaskReader(Task *task) : task_(task) {}

    // Keys are handled in the order the table yields them, so no branch may rely on another key
    // having been read already. Checks that need two values wait until the loop that reads them
    // has ended.
    void read(const toml::table &top) {
        for (const auto &[key, node] : top) {
            const std::string k(key.str());
            if (k == "title")
                task_->title = text(node, k);
            else if (k == "route") {
                task_->route = text(node, k);
                // Kept so that readTaskAndRoute can point at this line when the route file cannot
                // be read.
                task_->routeLine = lineOf(node);
                if (task_->route.empty())
                    throw Refusal{lineOf(node), "route: the route file is empty text"};
            } else if (k == "speed_kt")
                task_->speed_kt = positive(node, k);
            else if (k == "max_speed_kt")
                task_->max_speed_kt = positive(node, k);
            else if (k == "variation_deg") {
                // Stored before the check and dereferenced in it: the field is optional, so an
                // absent variation stays distinct from a variation of 0. Both -180 and 180 are
                // accepted.
                task_->variation_deg = number(node, k);
                if (std::fabs(*task_->variation_deg) > 180)
                    throw Refusal{lineOf(node), k + ": runs from -180 to 180 (east positive)"};
            } else if (k == "sp_time")
                task_->sp_time = clock(node, k);
            else if (k == "gates")
                gates(table(node, k));
            else if (k == "checkpoints")
                checkpoints(table(node, k));
            else if (k == "penalties")
                penalties(table(node, k));
            else
                throw Refusal{lineOf(node), "unknown key " + k};
        }
        // Runs after the loop, so a misspelt key is refused as unknown, with its line, before the
        // key it should have been is reported absent. An absent key has no line of its own, hence
        // the 0, which located leaves out of the message.
        for (const char *required : {"route", "speed_kt", "sp_time"})
            if (!top.contains(required))
                throw Refusal{0, std::string("the task has no ") + required};
    }

private:
    // The reference points into the parse tree and is good only while that tree lives.
    static const toml::table &table(const toml::node &node, const std::string &key) {
        if (const toml::table *t = node.as_table())
            return *t;
        throw Refusal{lineOf(node), key + ": expected a table"};
    }

    static std::string text(const toml::node &node, const std::string &key) {
        if (const auto value = node.value<std::string>(); value && node.is_string())
            return *value;
        throw Refusal{lineOf(node), key + ": expected text in double quotes"};
    }

    static double number(const toml::node &node, const std::string &key) {
        // Integers count as numbers too, so 70 and 70.0 read alike. TOML also allows inf and nan
        // as floats; those fail the isfinite test and fall through to the refusal.
        if (node.is_integer() || node.is_floating_point()) {
            const double value = *node.value<double>();
            if (std::isfinite(value))
                return value;
        }
        throw Refusal{lineOf(node), key + ": expected a number"};
    }

    static double atLeastZero(const toml::node &node, const std::string &key) {
        const double value = number(node, key);
        if (value < 0)
            throw Refusal{lineOf(node), key + ": must not be negative"};
        return value;
    }

    static double positive(const toml::node &node, const std::string &key) {
        const double value = number(node, key);
        if (!(value > 0))
            throw Refusal{lineOf(node), key + ": must be more than 0"};
        return value;
    }

    // Penalty points: whole and not negative.
    static int points(const toml::node &node, const std::string &key) {
        // The is_integer test matters because value can convert from other types: 2.0 is refused
        // rather than taken as 2. The range is checked on the 64-bit value, before the cast to int
        // could cut it short.
        if (const auto value = node.value<int64_t>(); value && node.is_integer()) {
            if (*value < 0 || *value > kMaxPoints)
                throw Refusal{lineOf(node),
                              key + ": points run from 0 to " + std::to_string(kMaxPoints)};
            return static_cast<int>(*value);
        }
        throw Refusal{lineOf(node), key + ": expected a whole number"};
    }

    static bool boolean(const toml::node &node, const std::string &key) {
        // The is_boolean test keeps a number such as 1 from being converted to true.
        if (const auto value = node.value<bool>(); value && node.is_boolean())
            return *value;
        throw Refusal{lineOf(node), key + ": expected true or false"};
    }

    static double clock(const toml::node &node, const std::string &key) {
        const double seconds = parseClock(text(node, key));
        // Midnight, "0:00:00", is a valid 0, so only a negative result means failure.
        if (seconds < 0)
            throw Refusal{lineOf(node), key + ": expected a time h:m:s, such as \"0:03:00\""};
        return seconds;
    }

    // The table mixes two kinds of entry: width_nm and line apply to the gates in general, and any
    // other key must be a table holding one gate's own settings. The two general names are tested
    // first, so a gate cannot be configured under either of them.
    void gates(const toml::table &gates) {
        for (const auto &[key, node] : gates) {
            const std::string k(key.str());
            if (k == "width_nm") {
                task_->width_nm = positive(node, "gates.width_nm");
                continue;
            }
            if (k == "line") {
                const std::string line = text(node, "gates.line");
                if (line != "bisector" && line != "inbound")
                    throw Refusal{lineOf(node), "gates.line: expected \"bisector\" or \"inbound\""};
                task_->gateLine =
                    line == "bisector" ? GateGeometry::Bisector : GateGeometry::Inbound;
                continue;
            }
            const toml::table *own = node.as_table();
            if (!own)
                throw Refusal{lineOf(node), "gates." + k +
                                                ": unknown key (a gate's own "
                                                "settings are a table [gates." +
                                                k + "])"};
            // A setting the gate's table leaves out keeps the value GateSettings starts with. The
            // name is stored as written, and whether the route has such a gate is left to
            // matchRoute, which uses the stored line for its message.
            GateSettings settings;
            settings.name = k;
            settings.line = lineOf(node);
            for (const auto &[ownKey, value] : *own) {
                const std::string name = "gates." + k + "." + std::string(ownKey.str());
                if (ownKey == "time")
                    settings.time = clock(value, name);
                else if (ownKey == "width_nm")
                    settings.width_nm = positive(value, name);
                else if (ownKey == "timed")
                    settings.timed = boolean(value, name);
                else
                    throw Refusal{lineOf(value), "unknown key " + name};
            }
            task_->gates.push_back(settings);
        }
    }

    // Maps gate names to whether the checkpoint there is correct. Like the gate settings, the
    // names are not looked up here but in matchRoute.
    void checkpoints(const toml::table &checkpoints) {
        for (const auto &[key, node] : checkpoints) {
            const std::string k(key.str());
            const std::string truth = text(node, "checkpoints." + k);
            if (truth != "correct" && truth != "incorrect")
                throw Refusal{lineOf(node),
                              "checkpoints." + k + ": expected \"correct\" or \"incorrect\""};
            task_->checkpoints.push_back(
                {k, truth == "correct" ? Truth::Correct : Truth::Incorrect, lineOf(node)});
        }
    }

    // Overwrites only the penalties the table names; the others keep the values the Task started
    // with. The two lists below tie a key to the field it sets, so a new penalty needs one row in
    // the list of its type: distances for numbers that may have fractions, scores for whole
    // points.
    void penalties(const toml::table &table) {
        Penalties &p = task_->penalties;
        const struct {
            const char *key;
            double *value;
        } distances[] = {
            {"gate_grace_s", &p.gate_grace_s},
            {"verdict_radius_nm", &p.verdict_radius_nm},
            {"photo_near_nm", &p.photo_near_nm},
            {"photo_far_nm", &p.photo_far_nm},
            {"turn_deg", &p.turn_deg},
            {"turn_s", &p.turn_s},
            {"turn_after_tp_s", &p.turn_after_tp_s},
            {"bounce_m", &p.bounce_m},
            {"landing_half_width_m", &p.landing_half_width_m},
        };
        // These go through points, so they are whole and capped at kMaxPoints, unlike the values
        // in the list above.
        const struct {
            const char *key;
            int *value;
        } scores[] = {
            {"gate_per_s", &p.gate_per_s},
            {"gate_max", &p.gate_max},
            {"gate_missed", &p.gate_missed},
            {"checkpoint_incorrect", &p.checkpoint_incorrect},
            {"checkpoint_not_seen", &p.checkpoint_not_seen},
            {"photo_far", &p.photo_far},
            {"photo_not_seen", &p.photo_not_seen},
            {"photo_incorrect", &p.photo_incorrect},
            {"low_flight", &p.low_flight},
            {"external_view", &p.external_view},
            {"pause", &p.pause},
            {"turn", &p.turn},
            {"turn_max", &p.turn_max},
            {"landing_out", &p.landing_out},
            {"landing_none", &p.landing_none},
        };
        for (const auto &[key, node] : table) {
            const std::string name = "penalties." + std::string(key.str());
            bool known = false;
            for (const auto &d : distances)
                if (key == d.key) {
                    *d.value = atLeastZero(node, name);
                    known = true;
                }
            for (const auto &s : scores)
                if (key == s.key) {
                    *s.value = points(node, name);
                    known = true;
                }
            if (key == "landing_bands") {
                // The given list replaces the default bands as a whole and is not merged with
                // them; an empty list leaves no bands.
                p.landing_bands = bands(node, name);
                known = true;
            }
            if (!known)
                throw Refusal{lineOf(node), "unknown key " + name};
        }
        // Compared after the loop because either value may come from the table or from the
        // defaults. Raising photo_near_nm alone above the default far distance is refused too;
        // photo_far_nm then has no line, so the message points at the table. Equal distances pass.
        if (p.photo_far_nm < p.photo_near_nm) {
            const toml::node *far = table.get("photo_far_nm");
            throw Refusal{lineOf(far ? *far : table),
                          "penalties.photo_far_nm: less than photo_near_nm"};
        }
    }

    static std::vector<LandingBand> bands(const toml::node &node, const std::string &name) {
        const toml::array *rows = node.as_array();
        if (!rows)
            throw Refusal{lineOf(node), name + ": expected a list of [from, to, points]"};
        std::vector<LandingBand> out;
        for (const toml::node &row : *rows) {
            const toml::array *band = row.as_array();
            // The size is tested first because the three elements are dereferenced below without a
            // further check.
            if (!band || band->size() != 3)
                throw Refusal{lineOf(row), name + ": each band is [from, to, points]"};
            // The two bounds may be negative or have fractions; the points obey the same limits as
            // the other scores.
            const LandingBand b{number(*band->get(0), name), number(*band->get(1), name),
                                points(*band->get(2), name)};
            // Equal bounds are refused as well, so a stored band is never empty or reversed.
            if (!(b.from < b.to))
                throw Refusal{lineOf(row), name + ": a band's from must be less than its to"};
            out.push_back(b);
        }
        return out;
    }

    Task *task_;
};

} // namespace

// Accepts the exact form only, without spaces or signs. "0:03:00" gives the parts 0, 3 and 0, so
// 180 seconds; "1:2:3" gives 3723; "1:60:00" and "1:30" give -1.
double parseClock(const std::string &text) {
    // h:m:s, the hours any count of digits, the minutes and seconds one or
    // two digits below 60.
    long long part[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t start = at;
        // Stops after six digits, which keeps the product below from overflowing. A seventh digit
        // is left in place and then fails the test for a colon.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
            part[i] = part[i] * 10 + (text[at++] - '0');
        const std::size_t digits = at - start;
        // The first part is free of the two-digit and below-60 limits, so "100:00:00" is a valid
        // time.
        if (digits == 0 || (i > 0 && (digits > 2 || part[i] >= 60)))
            return -1;
        // The increment steps over the colon, so the next part starts at its first digit. No colon
        // is looked for after the seconds.
        if (i < 2 && (at >= text.size() || text[at++] != ':'))
            return -1;
    }
    // Anything left after the seconds, even a space, makes the text invalid.
    if (at != text.size())
        return -1;
    // Summed as long long: 999999 hours come to about 3.6 billion seconds, more than a 32-bit int
    // holds.
    return static_cast<double>(part[0] * 3600 + part[1] * 60 + part[2]);
}

// Opens no file itself. *task is assigned only at the end, so a refusal leaves the caller's Task
// as it was.
bool parseTask(const std::string &path, const std::string &bytes, Task *task, std::string *error) {
    // A KML (the route, or a pilot's document) in the task's place: name
    // the mistake rather than quote the TOML parser on its first '<'.
    std::string_view start = trim(bytes);
    // A UTF-8 byte order mark is not whitespace to trim, so it is removed by hand and the text
    // trimmed again; otherwise it would hide a '<' behind it.
    if (start.starts_with("\xEF\xBB\xBF"))
        start = trim(start.substr(3));
    // The second test recognises a ZIP archive, the form a KMZ takes. It looks at the untrimmed
    // bytes, since that signature stands at the very start.
    if (start.starts_with("<") || bytes.starts_with("PK\x03\x04")) {
        *error = located(path, 0, "not a TOML task (is it the route or a document?)");
        return false;
    }
    Task result;
    result.path = path;
    if (!readToml(
            path, bytes, [&result](const toml::table &top) { TaskReader(&result).read(top); },
            error))
        return false;
    const std::filesystem::path route(result.route);
    // A relative route is taken from the task's folder, not the working directory: "north.kml" in
    // "comp/task.toml" becomes "comp/north.kml". The route field keeps the text as written.
    result.routePath = route.is_absolute()
                           ? route.string()
                           : (std::filesystem::path(path).parent_path() / route).string();
    *task = std::move(result);
    return true;
}

bool readTask(const std::string &path, Task *task, std::string *error) {
    const std::optional<std::string> bytes = files::readBounded(path, kMaxTaskBytes, error);
    return bytes && parseTask(path, *bytes, task, error);
}

// Reads the task first, because it names the route, then parses the route and matches the two.
// *task, *route, *warnings and *bytes are touched only after the last check that can fail.
bool readTaskAndRoute(const std::string &path, Task *task, Route *route,
                      std::vector<std::string> *warnings, std::string *error, TaskBytes *bytes) {
    Task taskRead;
    Route routeRead;
    std::optional<std::string> taskBytes = files::readBounded(path, kMaxTaskBytes, error);
    if (!taskBytes || !parseTask(path, *taskBytes, &taskRead, error))
        return false;
    // The route's read error goes here first, so that it can be placed behind the task's path and
    // line, as in "comp/task.toml:3: route: ...".
    std::string why;
    std::optional<std::string> routeBytes =
        files::readBounded(taskRead.routePath, kMaxRouteBytes, &why);
    if (!routeBytes) {
        // The route's file is the task's to name: its line says where.
        *error = located(taskRead.path, taskRead.routeLine, "route: " + why);
        return false;
    }
    // matchRoute needs a parsed route, so the order of the two calls matters; the first to fail
    // supplies the message.
    if (!parseRoute(taskRead.routePath, *routeBytes, &routeRead, error) ||
        !matchRoute(taskRead, routeRead, error))
        return false;
    // Warnings are added to what the caller's list already holds, and must be built before
    // routeRead is moved from below.
    for (const std::string &name : routeRead.ignored)
        warnings->push_back(routeRead.path + ": warning: placemark \"" + name +
                            "\" is not a gate, a photo or LDG; ignored");
    warnings->insert(warnings->end(), routeRead.warnings.begin(), routeRead.warnings.end());
    *task = std::move(taskRead);
    *route = std::move(routeRead);
    // The very strings that were parsed are handed over, with no second read, so a file changed in
    // the meantime cannot make the stamps differ from what was scored.
    if (bytes)
        *bytes = {std::move(*taskBytes), std::move(*routeBytes)};
    return true;
}

bool matchRoute(const Task &task, const Route &route, std::string *error) {
    // Only the task's name is folded here, so the comparison relies on the route's gate names
    // being trimmed and in upper case already.
    const auto known = [&](const std::string &name) {
        return std::any_of(route.gates.begin(), route.gates.end(),
                           [&](const RouteGate &gate) { return gate.name == folded(name); });
    };
    for (const GateSettings &gate : task.gates)
        if (!known(gate.name)) {
            *error = located(task.path, gate.line,
                             "gates." + gate.name + ": the route has no gate " + gate.name);
            return false;
        }
    for (const CheckpointTruth &checkpoint : task.checkpoints)
        if (!known(checkpoint.gate)) {
            *error = located(task.path, checkpoint.line,
                             "checkpoints." + checkpoint.gate + ": the route has no gate " +
                                 checkpoint.gate);
            return false;
        }
    // A turn back along the inbound leg has no bisector to cross: the
    // gate would lie along the legs.
    if (task.gateLine == GateGeometry::Bisector) {
        const Course course = resolveCourse(task, route);
        // The first and last gates are passed over, as they lack a leg on one side and so have no
        // turn. Writing i + 1 < size also copes with an empty course, where size - 1 would wrap
        // around. A turn of exactly 175 degrees passes. The index is used on both lists, so
        // course.gates must follow the order of route.gates.
        for (std::size_t i = 1; i + 1 < course.gates.size(); ++i)
            if (course.gates[i].turn_deg > kSharpestTurnDeg) {
                char what[200];
                std::snprintf(what, sizeof what,
                              "%s: the route turns back by %.0f degrees (more than %.0f), so a "
                              "gate along the bisector would lie along the legs; set [gates] "
                              "line = \"inbound\" in the task",
                              route.gates[i].name.c_str(), course.gates[i].turn_deg,
                              kSharpestTurnDeg);
                *error = located(route.path, route.gates[i].line, what);
                return false;
            }
    }
    // TOML itself refuses a repeated key, but "TP1" and "tp1" are different keys to it and the
    // same gate here. Each entry is compared with those before it, so the message carries the line
    // of the later one in the list.
    for (std::size_t i = 0; i < task.gates.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (folded(task.gates[i].name) == folded(task.gates[j].name)) {
                *error = located(task.path, task.gates[i].line,
                                 "gates." + folded(task.gates[i].name) + " given twice");
                return false;
            }
    // The same test for checkpoints, kept apart from the gates: one gate may have both its own
    // settings and a checkpoint entry.
    for (std::size_t i = 0; i < task.checkpoints.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (folded(task.checkpoints[i].gate) == folded(task.checkpoints[j].gate)) {
                *error =
                    located(task.path, task.checkpoints[i].line,
                            "checkpoints." + folded(task.checkpoints[i].gate) + " given twice");
                return false;
            }
    return true;
}

} // namespace judge
