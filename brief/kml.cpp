/*
 * Builds the route's KML in memory with libxml2's streaming writer and returns its bytes, leaving
 * the disk to the caller. Elements nest by the order of the calls: each start needs its end, and
 * lineStyle and line leave the depth as they found it. The styles are declared at the top of the
 * Document under the ids that the lines' styleUrl then refers to.
 */
#include "kml.h"

#include <cstdio>

#include <libxml/xmlwriter.h>

#include "navlog.h"
#include "picture.h"
#include "units.h"

namespace brief {

namespace {

// libxml2's writer, which escapes every text and attribute it is given.
class Writer {
public:
    // The XML declaration is written here, so the first start call opens the root element.
    Writer() : buffer_(xmlBufferCreate()), writer_(xmlNewTextWriterMemory(buffer_, 0)) {
        xmlTextWriterSetIndent(writer_, 1);
        xmlTextWriterSetIndentString(writer_, BAD_CAST " ");
        xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr);
    }
    // A copy would free the same buffer and writer twice.
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    // The writer goes first, since it still refers to the buffer and may flush into it while being
    // freed.
    ~Writer() {
        xmlFreeTextWriter(writer_);
        xmlBufferFree(buffer_);
    }

    void start(const char *element) { xmlTextWriterStartElement(writer_, BAD_CAST element); }
    void end() { xmlTextWriterEndElement(writer_); }
    // Must follow start directly, before any text or child element. The value is not passed
    // through validUtf8 as element's text is; the callers here give it literals.
    void attribute(const char *name, const std::string &value) {
        xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str());
    }
    // An element holding text only; the text made valid UTF-8 first.
    void element(const char *name, const std::string &text) {
        xmlTextWriterWriteElement(writer_, BAD_CAST name,
                                  BAD_CAST picture::validUtf8(text).c_str());
    }

    // Ending the document closes what is still open, and the flush moves the writer's pending
    // output into the buffer, which could be incomplete before it. Nothing can be written after
    // this.
    std::string finish() {
        xmlTextWriterEndDocument(writer_);
        xmlTextWriterFlush(writer_);
        return std::string(reinterpret_cast<const char *>(xmlBufferContent(buffer_)),
                           static_cast<std::size_t>(xmlBufferLength(buffer_)));
    }

private:
    // Declared before writer_ because members are initialised in this order and the writer is made
    // on the buffer.
    xmlBufferPtr buffer_;
    xmlTextWriterPtr writer_;
};

// KML's lon,lat,altitude, to a centimetre or so.
std::string coordinates(const judge::GeoPoint &p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7f,%.7f,0", p.lon, p.lat);
    return text;
}

void lineStyle(Writer &w, const char *id, const char *colour, const char *width) {
    w.start("Style");
    w.attribute("id", id);
    w.start("LineStyle");
    w.element("color", colour); // aabbggrr
    w.element("width", width);
    w.end();
    w.end();
}

void line(Writer &w, const std::string &name, const char *style,
          const std::vector<judge::GeoPoint> &points, const std::string &description = "") {
    w.start("Placemark");
    w.element("name", name);
    if (!description.empty())
        w.element("description", description);
    w.element("styleUrl", std::string("#") + style);
    w.start("LineString");
    // Makes the line follow the terrain; without it a long leg could pass under the ground between
    // its two ends.
    w.element("tessellate", "1");
    // Points are separated by a space; the text is empty only before the first one, so no space
    // leads.
    std::string text;
    for (const judge::GeoPoint &p : points)
        text += (text.empty() ? "" : " ") + coordinates(p);
    w.element("coordinates", text);
    w.end();
    w.end();
}

} // namespace

std::string pilotsKml(const judge::Task &task, const judge::Course &course,
                      const BriefTexts &texts) {
    Writer w;
    w.start("kml");
    w.attribute("xmlns", "http://www.opengis.net/kml/2.2");
    w.start("Document");
    w.element("name", task.title.empty() ? texts.kmlRoute : task.title);
    w.element("description", texts.kmlDescription);
    // The bytes run alpha, blue, green, red: ff1e1ed2 is opaque with red d2, so the gates are red.
    // By the same reading the legs are blue and the landing line green.
    lineStyle(w, "gate", "ff1e1ed2", "4");
    lineStyle(w, "leg", "ffb45a1e", "2");
    lineStyle(w, "landing", "ff2a9a2a", "4");

    w.start("Folder");
    w.element("name", texts.kmlGates);
    for (const judge::CourseGate &gate : course.gates) {
        // Made once and used twice, on the gate's point and on its line, so both show the same
        // time and width.
        const std::string description = fill(
            texts.kmlGateDescription, {{"planned", stopwatch(judge::roundedSecond(gate.planned))},
                                       {"width", nauticalMiles(gate.width_nm, texts.decimalPoint)},
                                       {"timed", gate.timed ? texts.kmlTimed : texts.kmlNotTimed}});
        w.start("Placemark");
        w.element("name", gate.name);
        w.element("description", description);
        w.start("Point");
        w.element("coordinates", coordinates(gate.position));
        w.end();
        w.end();
        line(w, fill(texts.kmlGateLine, {{"gate", gate.name}}), "gate",
             {gate.lineEnds[0], gate.lineEnds[1]}, description);
    }
    w.end();

    // One line through the gates' positions in course order: four gates give four points and three
    // legs.
    std::vector<judge::GeoPoint> legs;
    for (const judge::CourseGate &gate : course.gates)
        legs.push_back(gate.position);
    w.start("Folder");
    w.element("name", texts.kmlLegs);
    line(w, texts.kmlRoute, "leg", legs);
    w.end();

    // A course without a landing line gets no LDG placemark at all.
    if (course.landing)
        line(w, "LDG", "landing", {course.landing->line.a, course.landing->line.b});
    // Closes Document, then kml.
    w.end();
    w.end();
    return w.finish();
}

} // namespace brief
