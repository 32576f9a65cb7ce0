// The pilots' route.kml: the task's gates and landing line, to load in
// Google Earth or a moving map. It holds nothing of the photos (no
// placemark, position, name or style of one) nor of the checkpoints'
// truths: it goes to every pilot.
#pragma once

#include <string>

#include "model.h"
#include "pilot_texts.h"

namespace brief {

// The document's bytes: a Document named after the task's title, a folder
// of the gates (each gate's point, with its planned time, width and whether
// it is timed, and its line as scored), the legs as one line, and LDG.
std::string pilotsKml(const judge::Task &task, const judge::Course &course,
                      const BriefTexts &texts);

} // namespace brief
