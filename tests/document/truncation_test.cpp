// A simulator that crashes leaves the end of the document unwritten. Cut at
// any byte, a document is read as far as it goes: every complete point,
// mark and landing segment is kept exactly, the one cut short is dropped
// whole, and the document says that it is truncated and its last second.
//
// Each document is cut where a reader can go wrong: at every boundary of a
// few representative pieces of each kind (styles, track points, marks,
// landing segments), around the end of the last placemark and of the
// document, and at a fixed sample of random offsets. What each cut must
// keep is known once from the whole document: the placemarks whose end tag
// the cut holds.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;

auto fields(const navtrak::TrackPoint &p) {
    return std::tie(p.lat, p.lon, p.code, p.time, p.seconds, p.height, p.hasHeight);
}
auto fields(const navtrak::Mark &m) {
    return std::tie(m.lat, m.lon, m.name, m.trackIndex, m.second);
}
auto fields(const navtrak::LandingSample &s) {
    return std::tie(s.lat, s.lon, s.altitude, s.heightOverRunway);
}

// Whether cut holds exactly the first n items of whole, field by field.
template <class Item>
::testing::AssertionResult isPrefix(const std::vector<Item> &cut, const std::vector<Item> &whole,
                                    std::size_t n) {
    if (cut.size() != n)
        return ::testing::AssertionFailure()
               << cut.size() << " items where the cut holds " << n << " complete ones";
    for (std::size_t i = 0; i < n; ++i)
        if (fields(cut[i]) != fields(whole[i]))
            return ::testing::AssertionFailure() << "item " << i << " differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isPrefix(const std::vector<navtrak::LandingSegment> &cut,
                                    const std::vector<navtrak::LandingSegment> &whole,
                                    std::size_t n) {
    if (cut.size() != n)
        return ::testing::AssertionFailure()
               << cut.size() << " segments where the cut holds " << n << " complete ones";
    for (std::size_t i = 0; i < n; ++i) {
        if (cut[i].colour != whole[i].colour)
            return ::testing::AssertionFailure() << "segment " << i << " has another colour";
        if (auto samples = isPrefix(cut[i].samples, whole[i].samples, whole[i].samples.size());
            !samples)
            return samples << " in segment " << i;
    }
    return ::testing::AssertionSuccess();
}

enum class Kind { Style, StyleMap, TrackPoint, Mark, Segment };

// A top-level element of the document, as the plug-in writes it: its start
// tag opens a line, and it ends after its end tag.
struct Piece {
    Kind kind;
    std::size_t begin, end;
};

// Where the pieces of a document stand, and what a cut of it must hold.
struct Expected {
    std::vector<Piece> pieces;
    std::vector<std::size_t> placemarkEnds; // just after each "</Placemark>"
    // After the first k placemarks: how many track points, marks and
    // landing segments they are.
    std::vector<std::size_t> tracks{0}, marks{0}, segments{0};
    std::size_t points = 0;   // point placemarks
    std::size_t named = 0;    // the document is recognised once its name is in
    std::size_t complete = 0; // the document is whole once its root element is closed
};

// The kinds of the point placemarks in the order they are written: the
// marks typed before the n-th track point come just before it.
std::vector<Kind> pointKinds(const navtrak::Document &whole) {
    std::vector<Kind> kinds;
    auto mark = whole.marks.begin();
    for (std::size_t n = 0; n <= whole.track.size(); ++n) {
        for (; mark != whole.marks.end() && mark->trackIndex == n; ++mark)
            kinds.push_back(Kind::Mark);
        if (n < whole.track.size())
            kinds.push_back(Kind::TrackPoint);
    }
    return kinds;
}

std::size_t endOf(const std::string &bytes, std::size_t from, const std::string &endTag) {
    const std::size_t at = bytes.find(endTag, from);
    return at == std::string::npos ? bytes.size() : at + endTag.size();
}

Expected expect(const std::string &bytes, const navtrak::Document &whole) {
    Expected e;
    e.named = bytes.find("rien.kml</name>") + 15;
    e.complete = bytes.rfind("</kml>") + 6;
    const std::vector<Kind> points = pointKinds(whole);
    for (std::size_t at = bytes.find("\n<"); at != std::string::npos;
         at = bytes.find("\n<", at + 1)) {
        const std::size_t begin = at + 1;
        const std::string_view line = std::string_view(bytes).substr(begin, 16);
        if (line.starts_with("<Style id=")) {
            e.pieces.push_back({Kind::Style, begin, endOf(bytes, begin, "</Style>")});
        } else if (line.starts_with("<StyleMap id=")) {
            e.pieces.push_back({Kind::StyleMap, begin, endOf(bytes, begin, "</StyleMap>")});
        } else if (line.starts_with("<Placemark>")) {
            const std::size_t end = endOf(bytes, begin, "</Placemark>");
            Kind kind = Kind::Segment;
            if (bytes.substr(begin, end - begin).find("<LineString>") == std::string::npos) {
                kind = e.points < points.size() ? points[e.points] : Kind::Mark;
                ++e.points;
            }
            e.pieces.push_back({kind, begin, end});
            e.placemarkEnds.push_back(end);
            e.tracks.push_back(e.tracks.back() + (kind == Kind::TrackPoint));
            e.marks.push_back(e.marks.back() + (kind == Kind::Mark));
            e.segments.push_back(e.segments.back() + (kind == Kind::Segment));
        }
    }
    return e;
}

// Around each comma and line of the first two tuples and of the last one
// of the coordinates text in [begin, end), where a number or a tuple of a
// landing segment is cut.
void addTuples(const std::string &bytes, std::size_t begin, std::size_t end,
               std::set<std::size_t> *offsets) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    for (std::size_t from = begin; from < end;) {
        const std::size_t to = std::min(end, bytes.find('\n', from));
        lines.emplace_back(from, to);
        from = to + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= 2 && i + 1 < lines.size())
            continue;
        const auto [from, to] = lines[i];
        offsets->insert({from, from + 1, to, to + 1});
        for (std::size_t at = bytes.find(',', from); at < to; at = bytes.find(',', at + 1))
            offsets->insert({at, at + 1});
    }
}

// Every boundary inside a piece: in and around each tag (just before it,
// after its "<" and after the "/" of an end tag, before and after its ">"),
// in the middle of each text, and in its coordinates.
void addBoundaries(const std::string &bytes, const Piece &piece, std::set<std::size_t> *offsets) {
    for (std::size_t at = bytes.find('<', piece.begin); at < piece.end;
         at = bytes.find('<', at + 1)) {
        const std::size_t close = bytes.find('>', at);
        offsets->insert({at, at + 1, at + 2, close, close + 1});
        const std::size_t next = bytes.find('<', close);
        if (next > close + 2)
            offsets->insert((close + next) / 2);
        if (bytes.compare(at, 13, "<coordinates>") == 0)
            addTuples(bytes, close + 1, next, offsets);
    }
}

// Where to cut. The plug-in writes the pieces of a kind alike, so the first
// and the last of each kind stand for all of them; a document too large to
// cut often leaves that to the smaller ones, which hold every kind, and is
// cut around the end tags that close it. Then a fixed sample of offsets.
std::set<std::size_t> cutOffsets(const std::string &bytes, const Expected &e) {
    constexpr std::size_t kLarge = 64 << 10;
    const bool large = bytes.size() > kLarge;
    std::set<std::size_t> offsets;
    if (!large) {
        // Each byte up to the name and a little after.
        for (std::size_t at = 0; at < e.named + 8; ++at)
            offsets.insert(at);
        std::map<Kind, std::pair<const Piece *, const Piece *>> firstAndLast;
        for (const Piece &piece : e.pieces)
            firstAndLast.try_emplace(piece.kind, &piece, &piece).first->second.second = &piece;
        for (const auto &[kind, pieces] : firstAndLast) {
            addBoundaries(bytes, *pieces.first, &offsets);
            addBoundaries(bytes, *pieces.second, &offsets);
        }
    }
    // From the end tag of the last geometry to the end of the document.
    const std::size_t tail =
        e.placemarkEnds.empty() ? e.named : bytes.rfind("</", e.placemarkEnds.back() - 13);
    if (large)
        addBoundaries(bytes, {Kind::Segment, tail, bytes.size()}, &offsets);
    else
        for (std::size_t at = tail; at < bytes.size(); ++at)
            offsets.insert(at);
    offsets.insert(bytes.size());
    std::mt19937 random(20261223);
    std::uniform_int_distribution<std::size_t> anywhere(0, bytes.size());
    for (int n = 0; n < 48; ++n)
        offsets.insert(anywhere(random));
    std::erase_if(offsets, [&](std::size_t at) { return at > bytes.size(); });
    return offsets;
}

struct Source {
    std::string name;
    fs::path path;   // a golden document, or
    fs::path flight; // the sample flight flown for it
};

void PrintTo(const Source &source, std::ostream *out) { *out << source.name; }

std::vector<Source> sources() {
    std::vector<Source> all;
    for (const fs::path &golden : navtrak::test::goldenDocuments())
        all.push_back({"golden " + golden.stem().string(), golden, {}});
    for (const fs::path &flight : navtrak::test::sampleFlights())
        all.push_back({"flown " + flight.filename().string(), {}, flight});
    return all;
}

std::string testName(const ::testing::TestParamInfo<Source> &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class Truncation : public ::testing::TestWithParam<Source> {};

TEST_P(Truncation, EveryCutKeepsTheCompletePlacemarksAndNamesItsLastSecond) {
    fs::path path = GetParam().path;
    if (path.empty()) {
        const std::optional<navtrak::test::FlownDocument> flown =
            navtrak::test::fly(GetParam().flight);
        ASSERT_TRUE(flown);
        path = flown->document;
    }
    const std::string bytes = navtrak::test::readBytes(path);
    navtrak::Document whole;
    std::string error;
    ASSERT_TRUE(navtrak::readDocument(path.string(), &whole, &error)) << error;
    ASSERT_FALSE(whole.truncated);
    ASSERT_FALSE(whole.track.empty());
    EXPECT_EQ(whole.lastSecond, whole.track.back().seconds);

    const Expected e = expect(bytes, whole);
    ASSERT_EQ(e.points, whole.track.size() + whole.marks.size());
    ASSERT_EQ(e.tracks.back(), whole.track.size());
    ASSERT_EQ(e.marks.back(), whole.marks.size());
    ASSERT_EQ(e.segments.back(), whole.landing.size());

    for (const std::size_t at : cutOffsets(bytes, e)) {
        SCOPED_TRACE("cut after " + std::to_string(at) + " bytes");
        navtrak::Document cut;
        if (!navtrak::readDocumentBytes(bytes.substr(0, at), "cut.kml", &cut, &error)) {
            EXPECT_LT(at, e.named) << error;
            EXPECT_EQ(error.rfind("cut.kml:", 0), 0u) << error;
            continue;
        }
        EXPECT_GE(at, e.named);
        EXPECT_EQ(cut.truncated, at < e.complete);
        const std::size_t k = static_cast<std::size_t>(
            std::upper_bound(e.placemarkEnds.begin(), e.placemarkEnds.end(), at) -
            e.placemarkEnds.begin());
        EXPECT_EQ(cut.counts.placemarks, static_cast<int>(k));
        ASSERT_TRUE(isPrefix(cut.track, whole.track, e.tracks[k]));
        ASSERT_TRUE(isPrefix(cut.marks, whole.marks, e.marks[k]));
        ASSERT_TRUE(isPrefix(cut.landing, whole.landing, e.segments[k]));
        EXPECT_EQ(cut.lastSecond, e.tracks[k] == 0 ? -1 : whole.track[e.tracks[k] - 1].seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, Truncation, ::testing::ValuesIn(sources()), testName);

} // namespace
