#include "harness.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "document.h"
#include "observer.h"


#ifndef NAVTRAK_XPL_PATH
#error "NAVTRAK_XPL_PATH must name the built Navtrak.xpl (link navtrak_test_env)"
#endif
#ifndef NAVTRAK_SOURCE_DIR
#error "NAVTRAK_SOURCE_DIR must name the source tree (link navtrak_test_env)"
#endif

namespace navtrak::test {

namespace fs = std::filesystem;

const char *toString(Shown shown) {
    switch (shown) {
    case Shown::Nothing: return "nothing";
    case Shown::Ready: return "ready";
    case Shown::Armed: return "armed";
    case Shown::Recording: return "recording";
    case Shown::Landing: return "landing";
    case Shown::Finished: return "finished";
    }
    return "?";
}

// --- Harness --------------------------------------------------------------------------

namespace {

fs::path makeTemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "navtrak-scenario-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    return fs::path(pattern);
}

} // namespace

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options options) {
    previous_ = fs::current_path();
    folder_ = makeTemporaryFolder();
    fs::current_path(folder_);
    sim_.emplace(options.backend);
    if (options.load)
        load();
}

namespace {

// What the plug-in wrote, counted from the document's own lines: one
// "<Placemark>" line per placemark, "<Point>" per point, "<LineString>" per
// landing segment, and one tuple line per landing sample.
navtrak::FeatureCounts writtenCounts(const std::string &document) {
    navtrak::FeatureCounts counts;
    std::istringstream in(document);
    bool inLine = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "<Placemark>")
            ++counts.placemarks;
        else if (line == "<Point>")
            ++counts.points;
        else if (line == "<LineString>")
            ++counts.lines;
        else if (line == "<coordinates>")
            inLine = true;
        else if (line == "</coordinates>")
            inLine = false;
        else if (inLine)
            ++counts.lineVertices;
    }
    return counts;
}

// Every complete document a scenario leaves behind is read back by the two
// consumers a judge's tools use, libkml and GDAL's KML driver, and both must
// see what the plug-in wrote. Documents with non-finite numbers are left to
// the robustness tests: how a reader treats "nan" is not the plug-in's affair.
void checkConsumersRead(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string document{std::istreambuf_iterator<char>(in), {}};
    const std::string trailer = "</Document> \n</kml> \n";
    if (document.size() < trailer.size() ||
        document.compare(document.size() - trailer.size(), trailer.size(), trailer) != 0)
        return;
    if (document.find("nan") != std::string::npos || document.find("inf") != std::string::npos)
        return;
    const navtrak::FeatureCounts written = writtenCounts(document);
    auto show = [](const navtrak::FeatureCounts &c) {
        return std::to_string(c.placemarks) + " placemarks, " + std::to_string(c.points) + " points, " +
               std::to_string(c.lines) + " lines, " + std::to_string(c.lineVertices) + " line tuples";
    };
    // The readers parse numbers with the C library, in the C locale, whatever
    // locale a test gave the process.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    struct Restore {
        const std::string &locale;
        ~Restore() { std::setlocale(LC_NUMERIC, locale.c_str()); }
    } restore{numeric};
    std::string error;
    const auto byLibkml = navtrak::countFeatures(path.string(), &error);
    if (!byLibkml) {
        ADD_FAILURE() << "libkml cannot read the document: " << error;
        return;
    }
    EXPECT_TRUE(*byLibkml == written) << "libkml reads " << show(*byLibkml) << "; written: " << show(written);
    // GDAL lists no layer at all for a document without a placemark.
    if (written.placemarks == 0)
        return;
    const auto byGdal = navtrak::ogrinfoCounts(path.string(), &error);
    if (!byGdal) {
        ADD_FAILURE() << "GDAL's KML driver cannot read the document: " << error;
        return;
    }
    EXPECT_TRUE(*byGdal == written) << "ogrinfo reads " << show(*byGdal) << "; written: " << show(written);
}

} // namespace

Harness::~Harness() {
    sim_.reset();
    if (hasDocument())
        checkConsumersRead(documentPath());
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(folder_, ignored);
}

void Harness::load() {
    std::string error;
    if (!sim_->load(NAVTRAK_XPL_PATH, &error))
        throw std::runtime_error("cannot load " NAVTRAK_XPL_PATH ": " + error);
}

void Harness::stop() { sim_->stop(); }

const sim::FrameRecord &Harness::frame() {
    history_.push_back(sim_->runFrame());
    return history_.back();
}

void Harness::frames(int count) {
    for (int i = 0; i < count; ++i)
        frame();
}

int Harness::framesUntil(const std::function<bool(const sim::FrameRecord &)> &done, int limit) {
    for (int i = 1; i <= limit; ++i)
        if (done(frame()))
            return i;
    ADD_FAILURE() << "the condition did not hold within " << limit << " frames";
    return -1;
}

const sim::FrameRecord &Harness::last() const {
    if (history_.empty())
        throw std::logic_error("no frame has been run yet");
    return history_.back();
}

std::vector<sim::DataAccess> Harness::dataSince(std::size_t from) const {
    std::vector<sim::DataAccess> data;
    for (std::size_t i = from; i < history_.size(); ++i)
        data.insert(data.end(), history_[i].data.begin(), history_[i].data.end());
    return data;
}

std::vector<sim::DrawOp> Harness::drawsSince(std::size_t from) const {
    std::vector<sim::DrawOp> draws;
    for (std::size_t i = from; i < history_.size(); ++i)
        draws.insert(draws.end(), history_[i].draws.begin(), history_[i].draws.end());
    return draws;
}

sim::WindowInfo Harness::window(int which) const {
    // After a stop and a new load the simulator keeps the destroyed windows,
    // so count the live ones, in creation order.
    int seen = 0;
    for (const sim::WindowInfo &w : sim_->windows())
        if (w.alive && seen++ == which)
            return w;
    throw std::logic_error("no live window " + std::to_string(which));
}

bool Harness::hasDocument() const { return fs::is_regular_file(documentPath()); }

std::string Harness::document() const {
    std::ifstream in(documentPath(), std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Harness::documentLines() const { return splitLines(document()); }

Shown Harness::shown() const { return history_.empty() ? Shown::Nothing : shownIn(last()); }

std::string caseName(std::string_view what) {
    std::string name;
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return name;
}

// --- reading frames ----------------------------------------------------------------------

std::vector<std::string> strings(const sim::FrameRecord &frame) {
    std::vector<std::string> texts;
    for (const sim::DrawOp &op : frame.draws)
        if (op.kind == sim::DrawOp::Kind::String)
            texts.push_back(op.text);
    return texts;
}

std::vector<sim::DrawOp> stringsOf(const std::vector<sim::DrawOp> &draws) {
    std::vector<sim::DrawOp> result;
    for (const sim::DrawOp &op : draws)
        if (op.kind == sim::DrawOp::Kind::String)
            result.push_back(op);
    return result;
}

namespace {

// The armed block's text: a whole number followed by five blanks.
bool isArmedText(std::string_view t) {
    const std::string_view blanks = "     ";
    if (t.size() <= blanks.size() || t.substr(t.size() - blanks.size()) != blanks)
        return false;
    std::string_view number = t.substr(0, t.size() - blanks.size());
    if (number.front() == '-')
        number.remove_prefix(1);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

// A scheme and a host name, without a trailing slash.
bool isSchemeAndHost(std::string_view t) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (t.rfind(scheme, 0) != 0)
            continue;
        const std::string_view host = t.substr(scheme.size());
        return !host.empty() && host.back() != '.' &&
               host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                   std::string_view::npos;
    }
    return false;
}

} // namespace

Shown shownIn(const std::vector<sim::DrawOp> &draws) {
    Shown shown = Shown::Nothing;
    for (const sim::DrawOp &op : draws) {
        if (op.kind != sim::DrawOp::Kind::String)
            continue;
        const std::string &t = op.text;
        if (t.rfind("FIN, fichier", 0) == 0)
            return Shown::Finished;
        if (t.rfind("ATT ", 0) == 0)
            shown = Shown::Landing;
        else if (t.rfind("rec ", 0) == 0)
            shown = Shown::Recording;
        else if (t == "PRET   " && shown == Shown::Nothing)
            shown = Shown::Ready;
        else if (isArmedText(t) && shown == Shown::Nothing)
            shown = Shown::Armed;
    }
    return shown;
}

Shown shownIn(const sim::FrameRecord &frame) { return shownIn(frame.draws); }

std::optional<sim::DrawOp> stringAt(const sim::FrameRecord &frame, int x, int y) {
    for (const sim::DrawOp &op : frame.draws)
        if (op.kind == sim::DrawOp::Kind::String && op.x == x && op.y == y)
            return op;
    return std::nullopt;
}

sim::DrawOp box(int left, int top, int right, int bottom) {
    sim::DrawOp op;
    op.kind = sim::DrawOp::Kind::DarkBox;
    op.left = left;
    op.top = top;
    op.right = right;
    op.bottom = bottom;
    return op;
}

sim::DrawOp text(Rgb colour, int x, int y, std::string s) {
    sim::DrawOp op;
    op.kind = sim::DrawOp::Kind::String;
    op.rgb[0] = colour.r;
    op.rgb[1] = colour.g;
    op.rgb[2] = colour.b;
    op.x = x;
    op.y = y;
    op.text = std::move(s);
    return op;
}

namespace {

bool sameDraw(const sim::DrawOp &a, const sim::DrawOp &b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == sim::DrawOp::Kind::DarkBox)
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    return a.x == b.x && a.y == b.y && a.text == b.text && a.font == b.font && a.wordWrap == b.wordWrap &&
           a.rgb[0] == b.rgb[0] && a.rgb[1] == b.rgb[1] && a.rgb[2] == b.rgb[2];
}

} // namespace

::testing::AssertionResult drawsAre(const std::vector<sim::DrawOp> &actual,
                                    const std::vector<sim::DrawOp> &expected) {
    const std::size_t n = std::max(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < actual.size() && i < expected.size() && sameDraw(actual[i], expected[i]))
            continue;
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "drawing call #" << i << " is "
                << (i < actual.size() ? describe(actual[i]) : std::string("(none)")) << "; expected "
                << (i < expected.size() ? describe(expected[i]) : std::string("(none)")) << "\nall calls:";
        for (const sim::DrawOp &op : actual)
            failure << "\n    " << describe(op);
        return failure;
    }
    return ::testing::AssertionSuccess();
}

std::vector<sim::DataAccess> accesses(const std::vector<sim::DataAccess> &data,
                                      sim::DataAccess::Op op, std::string_view name) {
    std::vector<sim::DataAccess> result;
    for (const sim::DataAccess &a : data)
        if (a.op == op && a.name == name)
            result.push_back(a);
    return result;
}

const char *toString(sim::DataAccess::Op op) {
    switch (op) {
    case sim::DataAccess::Op::Find: return "Find";
    case sim::DataAccess::Op::GetInt: return "GetInt";
    case sim::DataAccess::Op::GetFloat: return "GetFloat";
    case sim::DataAccess::Op::SetInt: return "SetInt";
    case sim::DataAccess::Op::SetFloat: return "SetFloat";
    }
    return "?";
}

::testing::AssertionResult accessesAt(const std::vector<sim::DataAccess> &actual, std::size_t from,
                                      const std::vector<Access> &expected) {
    auto listing = [&](std::size_t around) {
        std::ostringstream os;
        const std::size_t lo = around > 3 ? around - 3 : 0;
        for (std::size_t i = lo; i < actual.size() && i < around + 4; ++i)
            os << "\n    " << (i == around ? "> " : "  ") << "#" << i << " " << describe(actual[i]);
        return os.str();
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t at = from + i;
        const Access &want = expected[i];
        std::ostringstream wanted;
        wanted << std::setprecision(10) << toString(want.op) << ' ' << want.name;
        if (want.op != sim::DataAccess::Op::Find)
            wanted << " = " << want.value;
        if (at >= actual.size())
            return ::testing::AssertionFailure()
                   << "access #" << at << " missing; expected " << wanted.str() << listing(at);
        const sim::DataAccess &got = actual[at];
        const bool sameValue = want.op == sim::DataAccess::Op::Find ||
                               (std::isnan(want.value) ? std::isnan(got.value) : got.value == want.value);
        if (got.op != want.op || got.name != want.name || !got.known || !sameValue)
            return ::testing::AssertionFailure()
                   << "access #" << at << " is " << describe(got) << (got.known ? "" : " (unknown)")
                   << "; expected " << wanted.str() << listing(at);
    }
    return ::testing::AssertionSuccess();
}

std::vector<Access> concat(std::initializer_list<std::vector<Access>> parts) {
    std::vector<Access> all;
    for (const std::vector<Access> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string describe(const sim::DataAccess &access) {
    std::ostringstream os;
    os << std::setprecision(10) << toString(access.op) << ' ' << (access.name.empty() ? "(null)" : access.name);
    if (access.op != sim::DataAccess::Op::Find)
        os << " = " << access.value;
    return os.str();
}

std::string describe(const sim::DrawOp &op) {
    std::ostringstream os;
    if (op.kind == sim::DrawOp::Kind::DarkBox) {
        os << "box(" << op.left << ',' << op.top << ',' << op.right << ',' << op.bottom << ')';
    } else {
        os << std::setprecision(9) << "string(" << op.x << ',' << op.y << " rgb " << op.rgb[0] << ',' << op.rgb[1] << ','
           << op.rgb[2] << " font " << op.font << (op.wordWrap ? " wrap" : "") << " \""
           << op.text << "\")";
    }
    return os.str();
}

// --- reading documents ----------------------------------------------------------------

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(begin));
            break;
        }
        lines.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

std::size_t countLines(const std::vector<std::string> &lines, std::string_view line) {
    std::size_t n = 0;
    for (const std::string &l : lines)
        n += l == line ? 1 : 0;
    return n;
}

std::size_t countPrefixed(const std::vector<std::string> &lines, std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string &l : lines)
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

std::size_t countOf(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

std::vector<EnRoutePoint> enRoutePoints(const std::vector<std::string> &lines) {
    std::vector<EnRoutePoint> points;
    auto between = [](const std::string &line, std::string_view open, std::string_view close) {
        if (line.size() < open.size() + close.size() || line.rfind(open, 0) != 0 ||
            line.compare(line.size() - close.size(), close.size(), close) != 0)
            return std::string("(malformed: ") + line + ")";
        return line.substr(open.size(), line.size() - open.size() - close.size());
    };
    for (std::size_t i = 0; i + 11 < lines.size(); ++i) {
        if (lines[i] != "<Placemark>" || lines[i + 1] != "<name> </name>" ||
            lines[i + 2].rfind("<description>", 0) != 0 || lines[i + 2] == "<description> </description>")
            continue;
        EnRoutePoint p;
        p.code = lines[i + 2].substr(13);
        p.time = lines[i + 3].rfind("t=", 0) == 0 ? lines[i + 3].substr(2) : "(malformed)";
        p.seconds = lines[i + 4].rfind("s=", 0) == 0 ? lines[i + 4].substr(2) : "(malformed)";
        p.height = lines[i + 5].rfind("H=", 0) == 0 ? lines[i + 5].substr(2) : "(malformed)";
        p.coordinates = between(lines[i + 9], "<coordinates>", "</coordinates>");
        points.push_back(p);
    }
    return points;
}

std::ostream &operator<<(std::ostream &os, const Segment &segment) {
    os << segment.colour << " [";
    for (std::size_t i = 0; i < segment.tuples.size(); ++i)
        os << (i == 0 ? "" : " ") << segment.tuples[i];
    return os << "]";
}

std::vector<Segment> landingSegments(const std::vector<std::string> &lines) {
    static const std::string blue = "<styleUrl>#yellowLineGreenPoly20</styleUrl>";
    static const std::string red = "<styleUrl>#yellowLineGreenPoly</styleUrl>";
    static const std::string green = "<styleUrl>#yellowLineGreenPoly2</styleUrl>";
    static const std::vector<std::string> opening = {
        "<LineString>", "<extrude>1</extrude>", "<tessellate>1</tessellate>",
        "<altitudeMode>relativeToGround</altitudeMode>", "<coordinates>"};
    std::vector<Segment> segments;
    for (std::size_t i = 0; i + 8 < lines.size(); ++i) {
        if (lines[i] != "<Placemark>" || lines[i + 2] != "<description> </description>")
            continue;
        Segment segment;
        const std::string &style = lines[i + 3];
        segment.colour = style == blue ? "blue" : style == red ? "red" : style == green ? "green" : style;
        bool wellFormed = lines[i + 1] == "<name> </name>";
        for (std::size_t k = 0; k < opening.size(); ++k)
            wellFormed = wellFormed && lines[i + 4 + k] == opening[k];
        std::size_t j = i + 9;
        while (j < lines.size() && lines[j] != "</coordinates>" && lines[j] != "<Placemark>")
            segment.tuples.push_back(lines[j++]);
        wellFormed = wellFormed && j + 2 < lines.size() && lines[j] == "</coordinates>" &&
                     lines[j + 1] == "</LineString>" && lines[j + 2] == "</Placemark>";
        if (!wellFormed)
            segment.colour = "(malformed)";
        segments.push_back(segment);
        i = j;
    }
    return segments;
}

std::vector<std::string> photoNames(const std::vector<std::string> &lines) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i] == "<Placemark>" && lines[i + 2] == "<styleUrl>#m_ylw-pushpin</styleUrl>")
            names.push_back(lines[i + 1]);
    return names;
}

::testing::AssertionResult isWellFormedXml(std::string_view document) {
    if (document.empty())
        return ::testing::AssertionFailure() << "the document is empty";
    if (const std::string problems = navtrak::observe::xmlProblems(document); !problems.empty())
        return ::testing::AssertionFailure() << problems;
    return ::testing::AssertionSuccess();
}

std::string iconHost(const std::vector<std::string> &lines) {
    static const std::string tail = "/mapfiles/kml/paddle/pink-blank.png</href>";
    if (lines.size() < 14)
        return {};
    const std::string &line = lines[13];
    if (line.size() <= tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return line.substr(0, line.size() - tail.size());
}

::testing::AssertionResult matchesGolden(std::string_view document, const std::string &name) {
    const fs::path path = fs::path(NAVTRAK_SOURCE_DIR) / "tests" / "golden" / name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "cannot read the golden document " << path;
    std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (const char *out = std::getenv("NAVTRAK_ACTUAL_DIR"); out != nullptr && *out != '\0') {
        std::ofstream actual(fs::path(out) / name, std::ios::binary);
        actual.write(document.data(), static_cast<std::streamsize>(document.size()));
    }

    const std::vector<std::string> actualLines = splitLines(document);
    const std::string host = iconHost(actualLines);
    if (!isSchemeAndHost(host))
        return ::testing::AssertionFailure()
               << "line 14 does not begin with an icon host (scheme and host name, no trailing "
                  "slash): \""
               << (actualLines.size() >= 14 ? actualLines[13] : std::string("(missing)")) << "\"";
    static const std::string placeholder = "@ICON_HOST@";
    for (std::size_t at = golden.find(placeholder); at != std::string::npos;
         at = golden.find(placeholder, at + host.size()))
        golden.replace(at, placeholder.size(), host);

    if (document == golden)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> expectedLines = splitLines(golden);
    const std::size_t n = std::max(actualLines.size(), expectedLines.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string want = i < expectedLines.size() ? expectedLines[i] : "(no line)";
        const std::string got = i < actualLines.size() ? actualLines[i] : "(no line)";
        if (want != got)
            return ::testing::AssertionFailure()
                   << name << " differs first at line " << i + 1 << "\n  expected: \"" << want
                   << "\"\n  actual:   \"" << got << "\"\n(" << expectedLines.size()
                   << " lines expected, " << actualLines.size() << " written)";
    }
    return ::testing::AssertionFailure()
           << name << ": the lines agree but the bytes differ (line feeds at the end?)";
}

// --- elevations -------------------------------------------------------------------------

float metresAtOrBelow(double feet) {
    float m = static_cast<float>(feet / 3.2808);
    while (feetOf(m) > feet)
        m = std::nextafter(m, -INFINITY);
    while (feetOf(std::nextafter(m, INFINITY)) <= feet)
        m = std::nextafter(m, INFINITY);
    return m;
}

float metresAbove(double feet) { return std::nextafter(metresAtOrBelow(feet), INFINITY); }

float metresBelow(double feet) {
    float m = static_cast<float>(feet / 3.2808);
    while (feetOf(m) >= feet)
        m = std::nextafter(m, -INFINITY);
    while (feetOf(std::nextafter(m, INFINITY)) < feet)
        m = std::nextafter(m, INFINITY);
    return m;
}

float metresAtOrAbove(double feet) { return std::nextafter(metresBelow(feet), INFINITY); }

float metresFor(float fieldMetres, double feetAboveField) {
    return static_cast<float>((feetOf(fieldMetres) + feetAboveField) / 3.2808);
}

} // namespace navtrak::test
