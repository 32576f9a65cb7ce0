// A simulator that crashes leaves the end of the document unwritten. Cut at
// any byte, a document is read as far as it goes: every complete point,
// mark and landing segment is kept exactly, the one cut short is dropped
// whole, and the document says that it is truncated and its last second.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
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

// Whether the first items of `cut` are those of `whole`, field by field.
template <class Item>
::testing::AssertionResult isPrefix(const std::vector<Item> &cut, const std::vector<Item> &whole) {
    if (cut.size() > whole.size())
        return ::testing::AssertionFailure()
               << cut.size() << " items where the whole document has " << whole.size();
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (fields(cut[i]) != fields(whole[i]))
            return ::testing::AssertionFailure() << "item " << i << " differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isPrefix(const std::vector<navtrak::LandingSegment> &cut,
                                    const std::vector<navtrak::LandingSegment> &whole) {
    if (cut.size() > whole.size())
        return ::testing::AssertionFailure()
               << cut.size() << " segments where the whole document has " << whole.size();
    for (std::size_t i = 0; i < cut.size(); ++i) {
        if (cut[i].colour != whole[i].colour || cut[i].samples.size() != whole[i].samples.size())
            return ::testing::AssertionFailure() << "segment " << i << " differs";
        if (auto samples = isPrefix(cut[i].samples, whole[i].samples); !samples)
            return samples << " in segment " << i;
    }
    return ::testing::AssertionSuccess();
}

std::size_t occurrences(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Where to cut: a spread of offsets over the whole document, and each byte
// around the end of every placemark, where a reader could keep half of one
// or lose a whole one.
std::set<std::size_t> cutOffsets(const std::string &bytes) {
    std::set<std::size_t> offsets;
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / 700);
    for (std::size_t at = 0; at < bytes.size(); at += step)
        offsets.insert(at);
    const std::string end = "</Placemark>";
    for (auto at = bytes.find(end); at != std::string::npos; at = bytes.find(end, at + 1))
        for (std::size_t around : {at, at + end.size() - 1, at + end.size(), at + end.size() + 1})
            if (around < bytes.size())
                offsets.insert(around);
    return offsets;
}

TEST(Truncation, EveryCutKeepsTheCompletePlacemarksAndNamesItsLastSecond) {
    std::vector<fs::path> documents = navtrak::test::goldenDocuments();
    for (const navtrak::test::FlownDocument &flown : navtrak::test::sampleFlightDocuments())
        documents.push_back(flown.document);

    for (const fs::path &path : documents) {
        SCOPED_TRACE(path.string());
        const std::string bytes = navtrak::test::readBytes(path);
        navtrak::Document whole;
        std::string error;
        ASSERT_TRUE(navtrak::readDocument(path.string(), &whole, &error)) << error;
        ASSERT_FALSE(whole.truncated);
        ASSERT_FALSE(whole.track.empty());
        EXPECT_EQ(whole.lastSecond, whole.track.back().seconds);
        // The document is whole once its root element is closed.
        const std::size_t complete = bytes.rfind("</kml>") + 6;
        // The document is recognised once its name is in.
        const std::size_t named = bytes.find("rien.kml</name>") + 15;

        int lastSecond = -1;
        for (const std::size_t at : cutOffsets(bytes)) {
            SCOPED_TRACE("cut after " + std::to_string(at) + " bytes");
            const std::string prefix = bytes.substr(0, at);
            navtrak::Document cut;
            if (!navtrak::readDocumentBytes(prefix, "cut.kml", &cut, &error)) {
                EXPECT_LT(at, named) << error;
                EXPECT_EQ(error.rfind("cut.kml:", 0), 0u) << error;
                continue;
            }
            EXPECT_GE(at, named);
            EXPECT_EQ(cut.truncated, at < complete);
            EXPECT_EQ(cut.counts.placemarks, static_cast<int>(occurrences(prefix, "</Placemark>")));
            ASSERT_TRUE(isPrefix(cut.track, whole.track));
            ASSERT_TRUE(isPrefix(cut.marks, whole.marks));
            ASSERT_TRUE(isPrefix(cut.landing, whole.landing));
            EXPECT_EQ(cut.lastSecond, cut.track.empty() ? -1 : cut.track.back().seconds);
            EXPECT_GE(cut.lastSecond, lastSecond) << "the last second goes back";
            lastSecond = cut.lastSecond;
        }
        EXPECT_EQ(lastSecond, whole.lastSecond);
    }
}

} // namespace
