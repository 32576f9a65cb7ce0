// How the task's and the decisions' readers refuse a TOML file: a Refusal
// thrown with the line of the node at fault, said as "PATH:LINE: what".
#pragma once

#include <string>

#include <toml++/toml.h>

#include "names.h"

namespace judge {

// What a reader of a TOML file throws: the line at fault (0 for the whole
// file) and what is wrong there.
struct Refusal {
    int line;
    std::string what;
};

inline int lineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// Parses bytes, the file at path, and hands its table to read, which throws
// a Refusal at the first mistake. False, with "PATH:LINE: what is wrong" in
// *error, on the parser's mistake or the reader's.
template <class Read>
bool readToml(const std::string &path, const std::string &bytes, Read &&read, std::string *error) {
    try {
        const toml::table top = toml::parse(bytes, path);
        read(top);
    } catch (const toml::parse_error &e) {
        *error =
            located(path, static_cast<int>(e.source().begin.line), std::string(e.description()));
        return false;
    } catch (const Refusal &r) {
        *error = located(path, r.line, r.what);
        return false;
    }
    return true;
}

} // namespace judge
