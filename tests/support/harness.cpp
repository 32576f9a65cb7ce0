/*
 * Runs simulator frames, keeps the record of each one, and checks what those records and the
 * written documents contain. frame() appends to a history that last(), shown(), dataSince() and
 * drawsSince() read back, so a position in that history marks where a test began to watch. The
 * comparison helpers return assertion results whose messages show the surrounding calls or the
 * first differing line. The elevation helpers at the end search for the neighbouring floats on
 * either side of a height limit.
 */
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifndef NAVTRAK_SOURCE_DIR
#error "NAVTRAK_SOURCE_DIR must name the source tree (link navtrak_test_env)"
#endif

namespace navtrak::test {

namespace fs = std::filesystem;

// --- Harness --------------------------------------------------------------------------

Harness::Harness() : Harness(Options{}) {}

Harness::Harness(Options options)
    : rig_(Rig::Options{options.backend, options.load, false, "navtrak-scenario"}) {}

// The returned reference points at the entry in the history, not at a copy.
const sim::FrameRecord &Harness::frame() {
    history_.push_back(sim().runFrame());
    return history_.back();
}

void Harness::frames(int count) {
    for (int i = 0; i < count; ++i)
        frame();
}

// The condition is tested only after a frame has run, so the smallest result is 1, even if it
// already held beforehand. A limit of zero or less runs nothing and takes the failure path with
// -1.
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

// `from` is an index into the frame history, not into the accesses. An index at or past the end
// gives an empty list.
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

bool Harness::hasDocument() const { return fs::is_regular_file(documentPath()); }

// Testing for an empty history first keeps last() from throwing, so this may be called before any
// frame.
Shown Harness::shown() const { return history_.empty() ? Shown::Nothing : shownIn(last()); }

std::string caseName(std::string_view what) {
    std::string name;
    // isalnum() is undefined for negative values, hence the cast. "7.5 ft" becomes "7_5_ft"; names
    // that differ only in punctuation, such as "a-b" and "a b", come out the same.
    for (char c : what)
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return name;
}

// --- reading frames ----------------------------------------------------------------------

sim::DrawOp box(int left, int top, int right, int bottom) {
    sim::DrawOp op;
    op.kind = sim::DrawOp::Kind::DarkBox;
    op.left = left;
    op.top = top;
    op.right = right;
    op.bottom = bottom;
    return op;
}

// Font and word wrap keep the defaults of DrawOp. sameDraw() compares both, so a test expecting
// other values must set them on the result.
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

// Only the fields that matter for the kind are compared: a box ignores text and colour, a string
// ignores the box edges. Colours must match exactly.
bool sameDraw(const sim::DrawOp &a, const sim::DrawOp &b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == sim::DrawOp::Kind::DarkBox)
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    return a.x == b.x && a.y == b.y && a.text == b.text && a.font == b.font &&
           a.wordWrap == b.wordWrap && a.rgb[0] == b.rgb[0] && a.rgb[1] == b.rgb[1] &&
           a.rgb[2] == b.rgb[2];
}

} // namespace

::testing::AssertionResult drawsAre(const std::vector<sim::DrawOp> &actual,
                                    const std::vector<sim::DrawOp> &expected) {
    // Going up to the longer length makes a missing or surplus call a mismatch too, reported as
    // "(none)" on the shorter side.
    const std::size_t n = std::max(actual.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < actual.size() && i < expected.size() && sameDraw(actual[i], expected[i]))
            continue;
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "drawing call #" << i << " is "
                << (i < actual.size() ? describe(actual[i]) : std::string("(none)"))
                << "; expected "
                << (i < expected.size() ? describe(expected[i]) : std::string("(none)"))
                << "\nall calls:";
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
    // Lists up to three accesses on each side of the marked one: around 10 gives #7 to #13, around
    // 2 gives #0 to #5. When the index lies past the end, only the last few existing entries
    // appear.
    auto listing = [&](std::size_t around) {
        std::ostringstream os;
        const std::size_t lo = around > 3 ? around - 3 : 0;
        for (std::size_t i = lo; i < actual.size() && i < around + 4; ++i)
            os << "\n    " << (i == around ? "> " : "  ") << "#" << i << " " << describe(actual[i]);
        return os.str();
    };
    // The expected accesses must follow each other without gaps from `from` on; whatever comes
    // after them is not checked, and an empty expectation succeeds.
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
        // NaN never equals itself, so an expected NaN needs its own test. Other values are
        // compared exactly, and a Find carries no value to compare.
        const bool sameValue =
            want.op == sim::DataAccess::Op::Find ||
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
    os << std::setprecision(10) << toString(access.op) << ' '
       << (access.name.empty() ? "(null)" : access.name);
    if (access.op != sim::DataAccess::Op::Find)
        os << " = " << access.value;
    return os.str();
}

std::string describe(const sim::DrawOp &op) {
    std::ostringstream os;
    if (op.kind == sim::DrawOp::Kind::DarkBox) {
        os << "box(" << op.left << ',' << op.top << ',' << op.right << ',' << op.bottom << ')';
    } else {
        os << std::setprecision(9) << "string(" << op.x << ',' << op.y << " rgb " << op.rgb[0]
           << ',' << op.rgb[1] << ',' << op.rgb[2] << " font " << op.font
           << (op.wordWrap ? " wrap" : "") << " \"" << op.text << "\")";
    }
    return os.str();
}

// --- documents ----------------------------------------------------------------------------

::testing::AssertionResult isWellFormedXml(std::string_view document) {
    if (document.empty())
        return ::testing::AssertionFailure() << "the document is empty";
    if (const std::string problems = xmlProblems(document); !problems.empty())
        return ::testing::AssertionFailure() << problems;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult matchesGolden(std::string_view document, const std::string &name) {
    const fs::path path = fs::path(NAVTRAK_SOURCE_DIR) / "tests" / "golden" / name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "cannot read the golden document " << path;
    std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Written before any comparison, so the document is there to inspect when the check fails. The
    // directory must already exist, as opening the stream does not create it.
    if (const char *out = std::getenv("NAVTRAK_ACTUAL_DIR"); out != nullptr && *out != '\0') {
        std::ofstream actual(fs::path(out) / name, std::ios::binary);
        actual.write(document.data(), static_cast<std::streamsize>(document.size()));
    }

    const std::vector<std::string> actualLines = splitLines(document);
    const std::string host = iconHost(actualLines);
    // The host comes from the document under test and is about to be put into the expected text,
    // so its form is checked first; otherwise a malformed one would match itself.
    if (!isSchemeAndHost(host))
        return ::testing::AssertionFailure()
               << "line 14 does not begin with an icon host (scheme and host name, no trailing "
                  "slash): \""
               << (actualLines.size() >= 14 ? actualLines[13] : std::string("(missing)")) << "\"";
    static const std::string placeholder = "@ICON_HOST@";
    // The search resumes behind the inserted host, so inserted text is never scanned again. Since
    // one host fills every placeholder, a document that switches hosts further down still differs.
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
    // Reached when splitting into lines hides the difference, so the line loop above found nothing
    // to report.
    return ::testing::AssertionFailure()
           << name << ": the lines agree but the bytes differ (line feeds at the end?)";
}

// --- elevations -------------------------------------------------------------------------

float metresAtOrBelow(double feet) {
    // The division only gives a starting point, about 30.48037 m for 100 ft, and rounding to float
    // can put it on either side of the limit. The first loop steps down until the height fits, the
    // second climbs while the next float still fits. This leaves the largest float that does not
    // exceed the limit, provided feetOf() never decreases as metres grow.
    float m = static_cast<float>(feet / 3.2808);
    while (feetOf(m) > feet)
        m = std::nextafter(m, -INFINITY);
    while (feetOf(std::nextafter(m, INFINITY)) <= feet)
        m = std::nextafter(m, INFINITY);
    return m;
}

// The float right after the largest one at or below the limit is the smallest one above it.
float metresAbove(double feet) { return std::nextafter(metresAtOrBelow(feet), INFINITY); }

// Same search with a strict comparison: a float that converts to exactly `feet` is passed over
// here but accepted by metresAtOrBelow().
float metresBelow(double feet) {
    float m = static_cast<float>(feet / 3.2808);
    while (feetOf(m) >= feet)
        m = std::nextafter(m, -INFINITY);
    while (feetOf(std::nextafter(m, INFINITY)) < feet)
        m = std::nextafter(m, INFINITY);
    return m;
}

float metresAtOrAbove(double feet) { return std::nextafter(metresBelow(feet), INFINITY); }

// The sum is made in feet and then turned back into metres; with the field at 0 ft, 300 ft gives
// about 91.4411 m. Rounding to float may land a hair above or below the height asked for, so tests
// of an exact limit are better served by the searching functions above.
float metresFor(float fieldMetres, double feetAboveField) {
    return static_cast<float>((feetOf(fieldMetres) + feetAboveField) / 3.2808);
}

} // namespace navtrak::test
