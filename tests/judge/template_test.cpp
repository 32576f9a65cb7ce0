// flights/task-template.toml lists every task key with its default: read
// as it stands, and with its commented keys put back, it gives the
// reader's defaults.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "task.h"

namespace {

using namespace judge;

// Reads the template from the source tree, whose path the build passes in as NAVTRAK_SOURCE_DIR. A
// file that cannot be opened gives an empty string, which the test rejects first of all.
std::string templateText() {
    std::ifstream in(std::string(NAVTRAK_SOURCE_DIR) + "/flights/task-template.toml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the template twice, as shipped and with its commented keys restored, and compares both
// results with a default-constructed Task. Then it looks at the gate and the checkpoint that only
// the restored text brings, and last for each key by name. A new penalty key needs a comparison in
// the loop and its name in the list at the end.
TEST(TaskTemplate, EveryKeyWithTheBuiltInDefault) {
    const std::string text = templateText();
    ASSERT_FALSE(text.empty());
    // Put back the commented keys and tables ("# time = ...", "# [gates.TP1]").
    std::string uncommented;
    std::istringstream lines(text);
    // Matches "# ", a bare or bracketed name, and then "=", "#" or the end of the line. "# time =
    // ..." and "# [gates.TP1]" qualify; ordinary prose does not, because its first word is
    // followed by another word. A comment line made of one word alone would be taken for a key, so
    // the template's prose must avoid such lines.
    const std::regex commented("# (\\[?[a-z_A-Z0-9.]+\\]? *(=|#|$).*)");
    for (std::string line; std::getline(lines, line);) {
        std::smatch key;
        // Group 1 is the line without its "# "; other lines pass unchanged. Each line ends in a
        // newline, and the search for the keys at the end relies on this, as it looks for a name
        // right after a line break.
        uncommented += (std::regex_match(line, key, commented) ? key[1].str() : line) + "\n";
    }
    for (const std::string &variant : {text, uncommented}) {
        Task task;
        std::string error;
        ASSERT_TRUE(parseTask("task-template.toml", variant, &task, &error)) << error;
        // Taken from the struct itself, so a default changed in the code but not in the template
        // fails here.
        const Task defaults;
        const Penalties &p = task.penalties, &d = defaults.penalties;
        EXPECT_EQ(task.title, defaults.title);
        EXPECT_EQ(task.max_speed_kt, defaults.max_speed_kt);
        EXPECT_EQ(task.width_nm, defaults.width_nm);
        EXPECT_EQ(task.gateLine, defaults.gateLine);
        EXPECT_EQ(p.gate_grace_s, d.gate_grace_s);
        EXPECT_EQ(p.gate_per_s, d.gate_per_s);
        EXPECT_EQ(p.gate_max, d.gate_max);
        EXPECT_EQ(p.gate_missed, d.gate_missed);
        EXPECT_EQ(p.checkpoint_incorrect, d.checkpoint_incorrect);
        EXPECT_EQ(p.checkpoint_not_seen, d.checkpoint_not_seen);
        EXPECT_EQ(p.verdict_radius_nm, d.verdict_radius_nm);
        EXPECT_EQ(p.photo_near_nm, d.photo_near_nm);
        EXPECT_EQ(p.photo_far_nm, d.photo_far_nm);
        EXPECT_EQ(p.photo_far, d.photo_far);
        EXPECT_EQ(p.photo_not_seen, d.photo_not_seen);
        EXPECT_EQ(p.photo_incorrect, d.photo_incorrect);
        EXPECT_EQ(p.low_flight, d.low_flight);
        EXPECT_EQ(p.external_view, d.external_view);
        EXPECT_EQ(p.pause, d.pause);
        EXPECT_EQ(p.turn_deg, d.turn_deg);
        EXPECT_EQ(p.turn_s, d.turn_s);
        EXPECT_EQ(p.turn_after_tp_s, d.turn_after_tp_s);
        EXPECT_EQ(p.turn, d.turn);
        EXPECT_EQ(p.turn_max, d.turn_max);
        EXPECT_EQ(p.bounce_m, d.bounce_m);
        EXPECT_EQ(p.landing_half_width_m, d.landing_half_width_m);
        EXPECT_EQ(p.landing_out, d.landing_out);
        EXPECT_EQ(p.landing_none, d.landing_none);
        // An ASSERT, since the loop below uses the same index for both lists and would run past
        // the end of the shorter one.
        ASSERT_EQ(p.landing_bands.size(), d.landing_bands.size());
        for (std::size_t i = 0; i < p.landing_bands.size(); ++i) {
            EXPECT_EQ(p.landing_bands[i].from, d.landing_bands[i].from) << i;
            EXPECT_EQ(p.landing_bands[i].to, d.landing_bands[i].to) << i;
            EXPECT_EQ(p.landing_bands[i].points, d.landing_bands[i].points) << i;
        }
    }
    // The commented keys are real keys, with their defaults.
    Task task;
    std::string error;
    ASSERT_TRUE(parseTask("task-template.toml", uncommented, &task, &error)) << error;
    // The one gate comes from the restored "[gates.TP1]" table. Gates and checkpoints are left out
    // of the loop above because the two texts differ in them.
    ASSERT_EQ(task.gates.size(), 1u);
    EXPECT_EQ(task.gates[0].timed, true);
    // Checks only that the restored lines set a time and a width, not which values they give.
    EXPECT_TRUE(task.gates[0].time && task.gates[0].width_nm);
    EXPECT_EQ(task.variation_deg, 0.0);
    ASSERT_EQ(task.checkpoints.size(), 1u);
    // Every key the reader knows is in the template.
    for (const char *key : {"title",
                            "route",
                            "speed_kt",
                            "sp_time",
                            "max_speed_kt",
                            "variation_deg",
                            "[gates]",
                            "width_nm",
                            "line",
                            "time",
                            "timed",
                            "[checkpoints]",
                            "[penalties]",
                            "gate_grace_s",
                            "gate_per_s",
                            "gate_max",
                            "gate_missed",
                            "checkpoint_incorrect",
                            "checkpoint_not_seen",
                            "verdict_radius_nm",
                            "photo_near_nm",
                            "photo_far_nm",
                            "photo_far",
                            "photo_not_seen",
                            "photo_incorrect",
                            "low_flight",
                            "external_view",
                            "pause",
                            "turn_deg",
                            "turn_s",
                            "turn_after_tp_s",
                            "turn",
                            "turn_max",
                            "bounce_m",
                            "landing_half_width_m",
                            "landing_out",
                            "landing_none",
                            "landing_bands"})
        EXPECT_NE(uncommented.find(std::string("\n") + key), std::string::npos) << key;
}

} // namespace
