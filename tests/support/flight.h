// A short flight builder over the Harness: it holds what the simulator reports
// about the aircraft and the stopwatch, feeds all of it into every frame, and
// offers the common steps of a recorded flight.
//
//   Flight f(h);
//   f.start().startStopwatch().steps(4).takeOff().record(3).type("210")
//    .comeBack().land({6.0, 2.5, 0.1, 0.0}).rollOut();
//
// Heights are in feet above the field (the departure reference), elevations
// in metres as the simulator reports them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "harness.h"

namespace navtrak::test {

class Flight {
public:
    struct Field {
        float lat = 47.5f;
        float lon = -1.25f;
        float elevation = 0.0f; // metres
    };

    explicit Flight(Harness &harness) : Flight(harness, Field{}) {}
    Flight(Harness &harness, Field field);

    Harness &harness() { return h_; }
    const Field &field() const { return field_; }

    // What the next frame is fed; change freely between frames.
    float timer = 0.0f;
    int running = 0;
    float lat, lon, elevation;
    // Stopwatch step per frame while it runs.
    float dt = 0.25f;

    // Feed the state and run one frame, without moving the stopwatch.
    const sim::FrameRecord &frame();
    // Move the stopwatch by dt if it runs, then frame().
    const sim::FrameRecord &step();
    Flight &steps(int count);
    // Set the stopwatch reading, then frame().
    const sim::FrameRecord &at(float reading);

    Flight &moveTo(float latitude, float longitude);
    Flight &height(double feetAboveField);

    // "DEMARRER Navtrak", then one frame on the field with the stopwatch
    // stopped at 0 (the first tick captures the departure reference).
    Flight &start();
    Flight &startStopwatch();
    Flight &stopStopwatch();
    // Climb to `feet` above the field in one step; the tick starts recording.
    Flight &takeOff(double feet = 300.0);
    // Steps for `seconds` of stopwatch time.
    Flight &record(double seconds);
    // Each key: key-down, one step, key-up, 17 steps: the next key-down comes
    // 18 frames after the previous one, when the key delay has run out.
    Flight &type(std::string_view keys);
    // Back at the field's position, `feet` above it, in one step: the return
    // test moves to landing start.
    Flight &comeBack(double feet = 10.0);
    // The landing-start step, then one frame 0.5 s later for the first sample
    // and one frame per further height, 0.05 s apart: one sample per frame.
    Flight &land(std::initializer_list<double> heights);
    // Steps (at the last height) until the status window shows the end.
    Flight &rollOut();
    Flight &quit();
    // Stops the stopwatch and moves its reading on by one second in one
    // frame: the recording tick finishes the document.
    Flight &endRecording();

private:
    Harness &h_;
    Field field_;
};

// A short flight through every phase, calling at(phase) once in each, right
// after the frame that entered it (for phase 0, the first frame of the
// session): take-off at 1.25 s, points for seconds 1 to 3, back on the field
// (phase 2) at 3.5 s, landing start (phase 3) at 3.75 s, a first sample at
// 0.5 ft, then a sample on the ground that finds the stopwatch stopped (phase
// 4), and the closing tick (phase 5).
void flyThroughEveryPhase(Flight &flight, const std::function<void(int phase)> &at);

} // namespace navtrak::test
