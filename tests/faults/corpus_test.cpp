// The seed corpus generator (fuzz/make_corpus.py) and the session fuzzer
// agree on the input layout: every table the generator writes its programs
// with has the fuzzer's names and numbers (fuzz/session_input.h), and the
// corpus in fuzz/corpus/ is what the generator writes today. A changed op
// code or operand table on one side only would leave seeds that replay
// without failing but no longer fly what their names say.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "rig.h"
#include "session_input.h"
#include "simulator.h"

#ifndef NAVTRAK_SOURCE_DIR
#error "NAVTRAK_SOURCE_DIR must name the source tree (link navtrak_test_env)"
#endif

namespace navtrak::test {
namespace {

namespace fs = std::filesystem;
namespace fz = navtrak::fuzz;

const std::string kGenerator = std::string(NAVTRAK_SOURCE_DIR) + "/fuzz/make_corpus.py";

// The standard output of a command, or a failure.
std::string run(const std::string &command) {
    std::string output;
    std::FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // ASSERT macros return without a value and so cannot be used in a function that returns a
        // string; the failure is recorded and the caller gets an empty output.
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    // fread returns 0 at the end of the output or on an error. Only the n bytes just read are
    // appended, as the buffer has no terminator.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // pclose waits for the command and returns its status, so a script that exits with an error
    // fails the test even if it printed something first.
    EXPECT_EQ(pclose(pipe), 0) << command << " failed";
    return output;
}

// The generator's tables: table -> [(name, value)], in its order.
using Layout = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

Layout generatorLayout() {
    Layout layout;
    std::istringstream lines(run("python3 " + kGenerator + " --layout"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string table, name, value, rest;
        fields >> table >> name >> value;
        // The second half tries to read a fourth field, which must not exist. Values therefore
        // cannot contain spaces.
        EXPECT_FALSE(value.empty() || (fields >> rest))
            << "not TABLE NAME VALUE: \"" << line << "\"";
        layout[table].emplace_back(name, value);
    }
    return layout;
}

// A table named by the position of each name: the generator gives every
// name the fuzzer's number, and names all of them when `all`.
template <std::size_t N>
void expectNamed(const Layout &layout, const std::string &table, const char *const (&names)[N],
                 bool all) {
    const auto found = layout.find(table);
    // This ends only the current call, so the caller goes on to check its other tables.
    ASSERT_NE(found, layout.end()) << "the generator has no table " << table;
    for (const auto &[name, value] : found->second) {
        const std::size_t code = std::stoul(value);
        // Must come before names[code], which has no bounds check of its own.
        ASSERT_LT(code, N) << table << " " << name;
        EXPECT_EQ(names[code], name)
            << table << " " << value << " is \"" << names[code] << "\" in the fuzzer";
    }
    // Without all, the generator may name just some of the codes; those it does name must still
    // match.
    if (all) {
        EXPECT_EQ(found->second.size(), N) << "the generator does not name every " << table;
    }
}

TEST(SeedCorpus, TheGeneratorWritesWithTheFuzzersLayout) {
    const Layout layout = generatorLayout();
    expectNamed(layout, "disk", fz::kDiskNames, false);
    expectNamed(layout, "op", fz::kOpNames, true);
    expectNamed(layout, "click", fz::kClickNames, true);
    expectNamed(layout, "fly", fz::kFlyNames, true);
    expectNamed(layout, "stopwatch", fz::kStopwatchNames, true);

    // A missing table comes back empty, so the size checks below report it as a count that
    // differs.
    auto numbers = [&](const std::string &table) {
        const auto found = layout.find(table);
        return found != layout.end() ? found->second
                                     : std::vector<std::pair<std::string, std::string>>{};
    };
    EXPECT_EQ(numbers("period").size(), std::size(fz::kPeriods));
    // Here the code comes first and the value second, the reverse of the named tables. The text is
    // narrowed to float before comparing, because a decimal such as 0.1 differs between double and
    // float.
    for (const auto &[code, seconds] : numbers("period"))
        EXPECT_EQ(static_cast<float>(std::stod(seconds)), fz::kPeriods[std::stoul(code)])
            << "period " << code;
    EXPECT_EQ(numbers("key-flags").size(), std::size(fz::kKeyFlags));
    for (const auto &[code, flags] : numbers("key-flags"))
        EXPECT_EQ(std::stoi(flags), fz::kKeyFlags[std::stoul(code)]) << "key flags " << code;
    for (const auto &[code, text] : numbers("float-value")) {
        const std::size_t at = std::stoul(code);
        ASSERT_LT(at, std::size(fz::kFloatValues)) << "float value " << code;
        const float want = std::strtof(text.c_str(), nullptr);
        const float have = fz::kFloatValues[at];
        // NaN is not equal even to itself, so it needs its own test; strtof reads the words for
        // NaN and infinity as those values.
        EXPECT_TRUE(std::isnan(want) ? std::isnan(have) : have == want)
            << "float value " << code << " is " << have << " in the fuzzer, " << text
            << " in the generator";
    }

    const sim::Simulator store;
    // The first pair is spelled out so that the list takes its type and the second can be bare
    // braces.
    for (const auto &[table, type] :
         {std::pair{"float-ref", sim::DataType::Float}, {"int-ref", sim::DataType::Int}}) {
        // A reference's code is its position in this list, which is built from the simulator's own
        // data. A reference added or moved there can shift the codes, and the loop below shows
        // which names no longer fit.
        const std::vector<std::string> names = fz::referencesOf(store, type);
        for (const auto &[name, code] : numbers(table)) {
            const std::size_t at = std::stoul(code);
            ASSERT_LT(at, names.size()) << table << " " << name;
            EXPECT_EQ(names[at], name) << table << " " << code;
        }
        // The loop above passes over a missing table without a word, so its absence is checked
        // here.
        EXPECT_FALSE(numbers(table).empty()) << "the generator has no table " << table;
    }
}

TEST(SeedCorpus, IsWhatTheGeneratorWrites) {
    Folder out("navtrak-corpus");
    // The output is not needed; run itself fails the test if the script does.
    run("python3 " + kGenerator + " --out " + out.path().string());
    const fs::path committed = fs::path(NAVTRAK_SOURCE_DIR) / "fuzz" / "corpus";
    for (const char *fuzzer : {"session", "flight"}) {
        std::vector<std::string> written, kept;
        for (const fs::directory_entry &entry : fs::directory_iterator(out.path() / fuzzer))
            written.push_back(entry.path().filename().string());
        for (const fs::directory_entry &entry : fs::directory_iterator(committed / fuzzer))
            kept.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so both lists are sorted
        // before they are compared. The comparison works both ways: it finds a seed never
        // committed as well as one the generator no longer writes.
        std::sort(written.begin(), written.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(written, kept) << "the seeds of the " << fuzzer
                                 << " fuzzer: run python3 fuzz/make_corpus.py";
        // Equal names do not prove equal seeds, so the bytes are compared too. The comparison is
        // made inside EXPECT_TRUE so that a failure prints the seed's name and not its raw
        // content.
        for (const std::string &name : written)
            EXPECT_TRUE(readFile(out.path() / fuzzer / name) == readFile(committed / fuzzer / name))
                << "fuzz/corpus/" << fuzzer << "/" << name << " is not what the generator writes";
    }
}

} // namespace
} // namespace navtrak::test
