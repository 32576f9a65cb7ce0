/*
 * Scripts a simulated flight by changing a few plain values and feeding them to the harness one
 * frame at a time. frame() hands those values to the simulator, and step(), at() and the longer
 * phases go through it. Setters such as moveTo() and height() run no frame, so several changes can
 * land in the same one. start() comes first because it resets the stopwatch and position.
 */
#include "flight.h"

namespace navtrak::test {

Flight::Flight(Harness &harness, Field field)
    : lat(field.lat), lon(field.lon), elevation(field.elevation), h_(harness), field_(field) {}

const sim::FrameRecord &Flight::frame() {
    h_.setFloat(ref::kTimer, timer);
    h_.setInt(ref::kTimerRunning, running);
    h_.setFloat(ref::kLat, lat);
    h_.setFloat(ref::kLon, lon);
    h_.setFloat(ref::kElevation, elevation);
    return h_.frame();
}

// The reading moves before it is fed, so the first step after start() and startStopwatch() reports
// 0.25, not 0.
const sim::FrameRecord &Flight::step() {
    if (running != 0)
        timer += dt;
    return frame();
}

Flight &Flight::steps(int count) {
    for (int i = 0; i < count; ++i)
        step();
    return *this;
}

const sim::FrameRecord &Flight::at(float reading) {
    timer = reading;
    return frame();
}

Flight &Flight::moveTo(float latitude, float longitude) {
    lat = latitude;
    lon = longitude;
    return *this;
}

Flight &Flight::height(double feetAboveField) {
    elevation = metresFor(field_.elevation, feetAboveField);
    return *this;
}

Flight &Flight::start() {
    EXPECT_TRUE(h_.start()) << "no \"" << kStartItem << "\" item";
    timer = 0.0f;
    running = 0;
    moveTo(field_.lat, field_.lon);
    elevation = field_.elevation;
    frame();
    return *this;
}

Flight &Flight::startStopwatch() {
    running = 1;
    return *this;
}

Flight &Flight::stopStopwatch() {
    running = 0;
    return *this;
}

Flight &Flight::takeOff(double feet) {
    height(feet);
    step();
    return *this;
}

Flight &Flight::record(double seconds) {
    // Rounds to the nearest whole step: 2.0 s at 0.25 s gives 8.5, cut to 8. dt must not be zero.
    return steps(static_cast<int>(seconds / static_cast<double>(dt) + 0.5));
}

Flight &Flight::type(std::string_view keys) {
    for (char c : keys) {
        h_.keyDown(c);
        step();
        h_.keyUp(c);
        steps(17);
    }
    return *this;
}

Flight &Flight::comeBack(double feet) {
    moveTo(field_.lat, field_.lon);
    height(feet);
    step();
    return *this;
}

Flight &Flight::land(std::initializer_list<double> heights) {
    step(); // landing start
    bool first = true;
    for (double feet : heights) {
        // The reading is moved by hand and fed with frame(), since step() would add dt on top
        // while the stopwatch runs.
        timer += first ? 0.5f : 0.05f;
        first = false;
        height(feet);
        frame();
    }
    return *this;
}

Flight &Flight::rollOut() {
    // The cap keeps a landing that never ends from hanging the test.
    for (int i = 0; i < 4000 && h_.shown() != Shown::Finished; ++i)
        step();
    EXPECT_EQ(h_.shown(), Shown::Finished) << "the landing window did not end";
    return *this;
}

Flight &Flight::quit() {
    EXPECT_TRUE(h_.quit()) << "no \"" << kQuitItem << "\" item";
    return *this;
}

Flight &Flight::endRecording() {
    running = 0;
    timer += 1.0f;
    frame();
    EXPECT_EQ(h_.shown(), Shown::Finished) << "the recording did not end";
    return *this;
}

void flyThroughEveryPhase(Flight &f, const std::function<void(int phase)> &at) {
    f.start();
    at(0);
    f.startStopwatch().steps(4).takeOff().record(2.0);
    at(1);
    f.comeBack(10.0);
    at(2);
    f.step();
    at(3);
    f.height(0.5);
    // From 3.75 s the reading goes to 4.25 s here and to 4.30 s below, where the stopped flag
    // arrives in the same frame.
    f.timer += 0.5f;
    f.frame();
    f.height(0.0).stopStopwatch();
    f.timer += 0.05f;
    f.frame();
    at(4);
    f.frame();
    at(5);
    f.steps(3);
}

} // namespace navtrak::test
