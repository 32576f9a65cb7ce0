#include "hostile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace hostile {
namespace {

// The field of the sample rally, where the landing documents land.
constexpr double kFieldLat = 48.75191, kFieldLon = 2.10585;

int count(double n, double scale) { return std::max(1, int(std::lround(n * scale))); }

// A document written as the plug-in writes one.
class Kml {
public:
    explicit Kml(const std::string &name) {
        text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document>\n<name>";
        text_ += name;
        text_ += "</name>\n"
                 // Line colours are aabbggrr: blue, red and green segments.
                 "<Style id=\"air\"><LineStyle><color>ffff0000</color></LineStyle></Style>\n"
                 "<Style id=\"contact\"><LineStyle><color>ff0000ff</color></LineStyle></Style>\n"
                 "<Style id=\"ground\"><LineStyle><color>ff00aa00</color></LineStyle></Style>\n";
    }

    // One en-route point of second s.
    void point(double lat, double lon, int s, const std::string &code = "0000",
               double feet = 1500) {
        char time[48];
        std::snprintf(time, sizeof time, "%d:%d:%d", s / 3600, s / 60 % 60, s % 60);
        pointWithTime(lat, lon, s, code, time, feet);
    }
    void pointWithTime(double lat, double lon, int s, const std::string &code,
                       const std::string &time, double feet) {
        char tail[160];
        std::snprintf(tail, sizeof tail,
                      "\ns=%d\nH=%.1f\n</description>\n<styleUrl>#msn_placemark_circle</styleUrl>\n"
                      "<Point>\n<coordinates>%.6f,%.6f,0</coordinates>\n</Point> \n</Placemark>\n",
                      s, feet, lon, lat);
        text_ += "<Placemark>\n<name> </name>\n<description>";
        text_ += code;
        text_ += "\nt=";
        text_ += time;
        text_ += tail;
    }

    void mark(double lat, double lon, const std::string &name) {
        char tail[128];
        std::snprintf(tail, sizeof tail,
                      "</name>\n<styleUrl>#m_ylw-pushpin</styleUrl>\n<Point>\n"
                      "<coordinates>%.6f,%.6f,0</coordinates>\n</Point>\n</Placemark>\n",
                      lon, lat);
        text_ += "<Placemark>\n<name>      ";
        text_ += name;
        text_ += tail;
    }

    // A landing segment of style "air", "contact" or "ground" and its samples
    // (latitude, longitude, feet).
    struct Sample {
        double lat, lon, feet;
    };
    void segment(const char *style, const std::vector<Sample> &samples) {
        text_ += "<Placemark>\n<name> </name>\n<description> </description>\n<styleUrl>#";
        text_ += style;
        text_ += "</styleUrl>\n<LineString>\n<extrude>1</extrude>\n<tessellate>1</tessellate>\n"
                 "<altitudeMode>relativeToGround</altitudeMode>\n<coordinates>\n";
        char tuple[80];
        for (const Sample &s : samples) {
            std::snprintf(tuple, sizeof tuple, "%.7f,%.7f,%.1f\n", s.lon, s.lat, s.feet);
            text_ += tuple;
        }
        text_ += "</coordinates>\n</LineString>\n</Placemark>\n";
    }

    std::string finish() {
        text_ += "</Document> \n</kml> \n";
        return std::move(text_);
    }

private:
    std::string text_;
};

// A straight approach of n seconds to the field from the west, at 40 m/s.
void approach(Kml *kml, int n, int from = 0) {
    for (int s = 0; s < n; ++s) {
        const double metres = 40.0 * (n - s);
        kml->point(kFieldLat, kFieldLon - metres / 73000, from + s, "0100", 300 + metres / 20);
    }
}

// A landing of n samples down the runway: the first half in the air, one
// first contact, the rest on the ground; heights as a bounce leaves them.
void landing(Kml *kml, int n) {
    std::vector<Kml::Sample> air, contact, ground;
    for (int i = 0; i < n; ++i) {
        const double along = 600.0 * i / n; // metres
        const Kml::Sample s{kFieldLat, kFieldLon + along / 73000,
                            2 + std::max(0.0, 12.0 * (0.5 - double(i) / n))};
        (i < n / 2 ? air : i == n / 2 ? contact : ground).push_back(s);
    }
    kml->segment("air", air);
    if (!contact.empty()) {
        contact.front().feet += 10;
        kml->segment("contact", contact);
    }
    kml->segment("ground", ground);
}

// The track between two longitudes and back, one second a step, its
// latitude creeping north: every step spans the map.
std::string zigzag(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    const int n = count(150000, scale);
    for (int s = 0; s < n; ++s)
        kml.point(48.70 + 0.15 * s / n, s % 2 ? 2.25 : 2.00, s);
    return kml.finish();
}

// A track weaving across the antimeridian near Fiji, every step crossing
// it: a map that took the least and the greatest longitude would be 360°
// wide, and every step would span it.
std::string antimeridian(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    const int n = count(150000, scale);
    for (int s = 0; s < n; ++s) {
        const double a = 2 * std::numbers::pi * s / 3600;
        double lon = 180 + (s % 2 ? 0.004 : -0.004) + 0.05 * std::cos(a);
        if (lon >= 180)
            lon -= 360;
        kml.point(-17.0 + 0.05 * std::sin(a) + 0.1 * s / n, lon, s);
    }
    return kml.finish();
}

// One landing of 300,000 samples at scale 1.
std::string longLanding(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    approach(&kml, 600);
    landing(&kml, count(300000, scale));
    return kml.finish();
}

// 100,000 photos and verdicts typed at one place, the middle of a long
// landing.
std::string crowd(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    approach(&kml, 300);
    const int marks = count(100000, scale);
    for (int i = 0; i < marks; ++i)
        kml.mark(kFieldLat, kFieldLon + 300.0 / 73000,
                 i % 3 == 2 ? "CP CORRECTE" : "photo: " + std::to_string(11 + i % 1000));
    approach(&kml, 300, 300);
    landing(&kml, count(30000, std::min(1.0, scale * 10)));
    return kml.finish();
}

// A document name of 60 MB.
std::string longName(double scale) {
    std::string name;
    const size_t bytes = size_t(count(60e6, scale));
    const std::string word = "RallyeA\xc3\x88rien de Saint-\xc3\x89tienne ";
    while (name.size() < bytes)
        name += word;
    Kml kml(name);
    approach(&kml, 600);
    landing(&kml, 300);
    return kml.finish();
}

// Texts the plug-in never writes so long: a code, a time and mark names of
// a megabyte each.
std::string longTexts(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    const std::string text(size_t(count(1 << 20, scale)), 'W');
    approach(&kml, 100);
    kml.pointWithTime(kFieldLat, kFieldLon - 0.01, 100, "0" + text, "0:1:" + text, 500);
    kml.point(kFieldLat, kFieldLon - 0.009, 101, "0100", 450);
    for (int i = 0; i < 4; ++i)
        kml.mark(kFieldLat + 0.003 * i, kFieldLon - 0.01, "photo: " + text);
    approach(&kml, 100, 102);
    landing(&kml, 300);
    return kml.finish();
}

// 3,000 distinct codes along a track, three seconds each.
std::string manyCodes(double scale) {
    Kml kml("RallyeA\xc3\x88rien");
    const int codes = count(3000, scale);
    for (int s = 0; s < 3 * codes; ++s) {
        const double a = 2 * std::numbers::pi * s / (3 * codes);
        char code[16];
        std::snprintf(code, sizeof code, "%04d", s / 3);
        kml.point(kFieldLat + 0.05 * std::sin(a), kFieldLon + 0.07 * std::cos(a), s, code);
    }
    approach(&kml, 200, 3 * codes);
    landing(&kml, 300);
    return kml.finish();
}

} // namespace

const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all = {
        {"zigzag", "a track whose every step spans the map", zigzag},
        {"antimeridian", "a track in loops across the antimeridian", antimeridian},
        {"landing", "one landing of 300,000 samples (at scale 1)", longLanding},
        {"crowd", "100,000 marks at one place and a landing of 30,000 samples", crowd},
        {"name", "a document name of 60 MB", longName},
        {"texts", "a code, a time and mark names of a megabyte each", longTexts},
        {"codes", "3,000 distinct codes", manyCodes},
    };
    return all;
}

const Shape *find(const std::string &name) {
    for (const Shape &s : shapes())
        if (name == s.name)
            return &s;
    return nullptr;
}

} // namespace hostile
