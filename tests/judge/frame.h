// The judge's tests fly in a flat-enough frame around (45 N, 5 E):
// positions in metres east and north of it, turned into degrees along
// geodesics, and documents built point by point in that frame.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

#include "document.h"
#include "model.h"

namespace judge::frame {

inline constexpr double kNm = 1852;

inline GeoPoint at(double east, double north) {
    const auto &earth = GeographicLib::Geodesic::WGS84();
    double lat = 0, lon = 0, azi = 0;
    earth.Direct(45.0, 5.0, 90, east, lat, lon, azi);
    GeoPoint p;
    earth.Direct(lat, lon, 0, north, p.lat, p.lon);
    return p;
}

inline navtrak::TrackPoint point(double east, double north, int second,
                                 const char *code = "0000") {
    const GeoPoint p = at(east, north);
    navtrak::TrackPoint t;
    t.lat = p.lat;
    t.lon = p.lon;
    t.seconds = second;
    t.code = code;
    t.time = std::to_string(second / 3600 % 60) + ":" + std::to_string(second / 60 % 60) + ":" +
             std::to_string(second % 60);
    return t;
}

// A flight along the polyline through `through` (east, north in metres),
// one point a second from second `from`, at `speed` metres a second.
inline navtrak::Document flyPath(const std::vector<std::pair<double, double>> &through, int from,
                                 double speed = 50) {
    navtrak::Document doc;
    double covered = 0; // along the polyline at the current second
    std::size_t leg = 0;
    double legStart = 0;
    for (int s = from;; ++s, covered += speed) {
        while (leg + 1 < through.size()) {
            const double length = std::hypot(through[leg + 1].first - through[leg].first,
                                             through[leg + 1].second - through[leg].second);
            if (covered <= legStart + length + 1e-9)
                break;
            legStart += length;
            ++leg;
        }
        if (leg + 1 >= through.size())
            break;
        const auto &[e0, n0] = through[leg];
        const auto &[e1, n1] = through[leg + 1];
        const double length = std::hypot(e1 - e0, n1 - n0);
        const double f = (covered - legStart) / length;
        doc.track.push_back(point(e0 + f * (e1 - e0), n0 + f * (n1 - n0), s));
        doc.lastSecond = s;
    }
    return doc;
}

inline navtrak::Mark mark(const std::string &name, double east, double north, int second) {
    const GeoPoint p = at(east, north);
    navtrak::Mark m;
    m.lat = p.lat;
    m.lon = p.lon;
    m.name = name;
    m.second = second;
    m.reading = navtrak::readMark(name);
    return m;
}

} // namespace judge::frame
