// briefing.pdf: what every pilot gets before the flight, on A4.
//
// Page 1 is the course: the title, the map of the gates drawn as lines of
// their width as they are scored, the legs, the airfield and its LDG line
// (with a scale and north), the landing line at its own scale, and the
// recorder's weather. Then the navigation log and the gates; then the
// photos, en route by number and at the checkpoints in flying order, each
// with its number or gate and a blank frame where a photo is missing; then
// the rules a pilot needs, with this task's penalties. Nothing of a photo's
// position nor of a checkpoint's truth is printed anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map.h"
#include "model.h"
#include "navlog.h"
#include "photos.h"
#include "pilot_texts.h"

namespace brief {

struct Briefing {
    const judge::Task &task;
    const judge::Course &course;
    const std::vector<LogRow> &log;
    const PhotoSet &photos;
    const BriefTexts &texts;
    // The PDF's creation date, seconds since 1970: what it is made of says
    // it (briefingDate); without it, the clock's.
    std::optional<std::int64_t> date{};
};

// The date of the briefing of task, with the photos of folder, as every
// output of the judge's side is dated (files.h): sourceDate
// (SOURCE_DATE_EPOCH) when given, else the latest modification time of
// the task, its route and the photos shown.
std::int64_t briefingDate(const judge::Task &task, const PhotoSet &photos,
                          const std::optional<std::string> &folder,
                          std::optional<std::int64_t> sourceDate);

// What page 1's map lays over the paper: each leg from gate to gate, each
// gate's line as it is scored (its ends, its width), each gate's name, and
// the LDG line. Made of the course alone, which holds nothing of a photo.
chart::Overlay courseOverlay(const judge::Course &course);

// Writes the briefing's PDF at path, whole or not at all. False with
// "PATH: what is wrong" in *error.
bool writeBriefing(const std::string &path, const Briefing &briefing, std::string *error);

} // namespace brief
