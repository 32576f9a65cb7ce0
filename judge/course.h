// The course: the task and the route resolved once into what is scored and
// drawn. Each gate with its planned time, its width, whether it is timed,
// its line and the direction it is crossed in; each leg with its distance,
// course, planned time and ground speed; the landing line with its runway
// axis. The scorer scores against it, the sheet draws it and the briefing
// prints it, so that all three agree by construction.
//
// Computed on the WGS84 ellipsoid with GeographicLib.
#pragma once

#include "model.h"

namespace judge {

// The course of task over route. The task must have been matched to the
// route (matchRoute), and the route holds at least SP and FP.
//
// Planned times: SP at sp_time, then each gate at the previous gate's
// planned time plus its leg at speed_kt, unless the task gives the gate's
// own time, which then counts for the gates after it too.
//
// Gate lines: SP's is square to its outbound leg and FP's to its inbound
// leg. A TP's lies along the bisector of the turn and is crossed in the
// mean of its two legs' headings, or, with [gates] line = "inbound",
// square to its inbound leg and crossed in its direction.
Course resolveCourse(const Task &task, const Route &route);

} // namespace judge
