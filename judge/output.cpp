#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture.h"
#include "names.h"
#include "units.h"

namespace judge {

namespace {

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(int value) { return std::to_string(value); }

template <class T> std::string orNull(const std::optional<T> &value) {
    return value ? number(*value) : "null";
}

// A rounded value as the shortest text that gives it back, with at least
// one decimal: 0.2, 0.25, 8.5, 1.0.
std::string decimal(std::optional<double> value, int decimals) {
    if (!value)
        return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, roundHalfAway(*value, decimals));
    std::string out = text;
    while (out.size() > 2 && out.back() == '0' && out[out.size() - 2] != '.')
        out.pop_back();
    return out == "-0.0" ? "0.0" : out;
}

std::string boolean(bool value) { return value ? "true" : "false"; }

const char *crossingKey(Crossing crossing) {
    switch (crossing) {
    case Crossing::In: return "in";
    case Crossing::Outside: return "outside";
    case Crossing::Missed: break;
    }
    return "missed";
}

const char *answerKey(Answer answer) {
    switch (answer) {
    case Answer::Correct: return "correct";
    case Answer::Incorrect: return "incorrect";
    case Answer::NotSeen: return "not seen";
    case Answer::None: break;
    }
    return "none";
}

const char *touchdownKey(Touchdown touchdown) {
    switch (touchdown) {
    case Touchdown::FirstContact: return "first contact";
    case Touchdown::AfterBounce: return "after bounce";
    case Touchdown::None: break;
    }
    return "none";
}

template <class Row, class Write>
std::string list(const std::vector<Row> &rows, const Write &write) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? ", " : "") + write(rows[i]);
    return out + "]";
}

std::string run(const Run &r) {
    return "{\"from\": " + number(r.from) + ", \"to\": " + number(r.to) +
           ", \"points\": " + number(r.points) + "}";
}

std::string firstUse(const FirstUse &use) {
    return "{\"first\": " + orNull(use.first) + ", \"points\": " + number(use.points) + "}";
}

std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

std::string pilotJson(const PilotResult &r) {
    std::string out = "{\"pilot\": " + quoted(r.pilot) + ", \"total\": " + number(r.total) +
                      ", \"truncated\": " + boolean(r.truncated) +
                      ", \"last_second\": " + orNull(r.last_second) + ",\n";
    out += " \"gates\": " +
           list(r.gates,
                [](const GateResult &g) {
                    return "{\"name\": " + quoted(g.name) + ", \"planned\": " + number(g.planned) +
                           ", \"actual\": " + orNull(g.actual) + ", \"delta\": " + orNull(g.delta) +
                           ", \"crossing\": " + quoted(crossingKey(g.crossing)) +
                           ", \"points\": " + number(g.points) + "}";
                }) +
           ",\n";
    out += " \"checkpoints\": " +
           list(r.checkpoints,
                [](const CheckpointResult &c) {
                    return "{\"gate\": " + quoted(c.gate) + ", \"truth\": " +
                           quoted(c.truth == Truth::Correct ? "correct" : "incorrect") +
                           ", \"answer\": " + quoted(answerKey(c.answer)) +
                           ", \"second\": " + orNull(c.second) +
                           ", \"points\": " + number(c.points) + "}";
                }) +
           ",\n";
    out += " \"photos\": " +
           list(r.photos,
                [](const PhotoResult &p) {
                    return "{\"number\": " + number(p.number) +
                           ", \"in_route\": " + boolean(p.in_route) +
                           ", \"typed\": " + boolean(p.typed) +
                           ", \"distance_nm\": " + decimal(p.distance_nm, 2) +
                           ", \"second\": " + orNull(p.second) +
                           ", \"points\": " + number(p.points) + "}";
                }) +
           ",\n";
    out += " \"low_flight\": " + list(r.low_flight, run) + ",\n";
    out += " \"external_view\": " + firstUse(r.external_view) + ",\n";
    out += " \"pause\": " + firstUse(r.pause) + ",\n";
    out += " \"turns\": " + list(r.turns, run) + ",\n";
    out += " \"landing\": {\"touchdown\": " + quoted(touchdownKey(r.landing.touchdown)) +
           ", \"distance_m\": " + decimal(r.landing.distance_m, 1) +
           ", \"lateral_m\": " + decimal(r.landing.lateral_m, 1) +
           ", \"points\": " + number(r.landing.points) + "}}\n";
    return out;
}

std::vector<RankRow> rank(const std::vector<PilotResult> &results) {
    std::vector<RankRow> rows;
    for (const PilotResult &r : results)
        rows.push_back({0, r.pilot, r.total, r.subtotals, r.truncated});
    return rank(std::move(rows));
}

std::vector<RankRow> rank(std::vector<RankRow> rows) {
    std::sort(rows.begin(), rows.end(), [](const RankRow &a, const RankRow &b) {
        return a.total != b.total ? a.total < b.total : a.pilot < b.pilot;
    });
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].rank = i > 0 && rows[i].total == rows[i - 1].total ? rows[i - 1].rank
                                                                   : static_cast<int>(i) + 1;
    return rows;
}

std::string resultsCsv(const std::vector<RankRow> &rows) {
    std::string out = "rank,pilot,total,gates,checkpoints,photos,irregularities,turns,landing\n";
    for (const RankRow &row : rows) {
        const Subtotals &s = row.subtotals;
        out += number(row.rank) + "," + csvField(row.pilot) + "," + number(row.total) + "," +
               number(s.gates) + "," + number(s.checkpoints) + "," + number(s.photos) + "," +
               number(s.irregularities) + "," + number(s.turns) + "," + number(s.landing) + "\n";
    }
    return out;
}

std::optional<std::string> pilotName(const std::string &documentPath) {
    const std::filesystem::path path(documentPath);
    std::string name = path.filename().string();
    if (name.size() > 4 && folded(name.substr(name.size() - 4)) == ".KML")
        name.resize(name.size() - 4);
    if (folded(name) == "RALLYEAERIEN") {
        // The folder as a name, not as "." or "..": ./RallyeAerien.kml is
        // the current folder's pilot, alice/x/../RallyeAerien.kml alice's.
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        name = ec ? "" : absolute.lexically_normal().parent_path().filename().string();
    }
    std::string clean;
    for (const char c : picture::validUtf8(name)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        clean += c == '/' || c == '\\' ? '_' : c;
    }
    // Every ".." becomes "_", scanning from the left. Built anew rather than
    // replaced in place: gcc 12 at -O2 and above reports a false -Wrestrict
    // inside std::string::replace here (GCC bugs 105329, 105651).
    std::string safe;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean.compare(i, 2, "..") == 0) {
            safe += '_';
            ++i;
        } else {
            safe += clean[i];
        }
    }
    clean = std::string(trim(safe));
    if (clean.empty() || clean == ".")
        return std::nullopt;
    return clean;
}

} // namespace judge
