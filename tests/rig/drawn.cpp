/*
 * Turns the drawing calls of a frame back into what the status window showed. statusIn walks the
 * calls once in drawing order, passes over those that are not strings, and sorts each text by its
 * fixed prefix or its trailing blanks into one StatusView. The other readers hand out the strings
 * uninterpreted. Nothing is kept between calls, so each frame is read on its own.
 */
#include "drawn.h"

#include <charconv>
#include <string_view>

namespace navtrak::test {

const char *toString(Shown shown) {
    switch (shown) {
    case Shown::Nothing: return "nothing";
    case Shown::Ready: return "ready";
    case Shown::Armed: return "armed";
    case Shown::Recording: return "recording";
    case Shown::Landing: return "landing";
    case Shown::Finished: return "finished";
    }
    return "?";
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: for a shorter text the subtraction would wrap round and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A whole number, a minus sign allowed, and nothing else.
bool parseWhole(std::string_view text, long long &value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

} // namespace

StatusView statusIn(const std::vector<sim::DrawOp> &draws) {
    StatusView view;
    auto block = [&view](Shown shown, bool overrides) {
        ++view.blocks;
        // Once Finished is set it stays. Recording and landing replace each other, so the later
        // one drawn counts: "rec 0:0:1" then "ATT 30   " gives Landing with two blocks. Armed
        // seconds replace only Nothing or Ready.
        if (view.shown != Shown::Finished && (overrides || view.shown < Shown::Armed))
            view.shown = shown;
    };
    for (const sim::DrawOp &op : draws) {
        if (op.kind != sim::DrawOp::Kind::String)
            continue;
        const std::string_view t = op.text;
        long long seconds = 0;
        if (t == "PRET   ") {
            view.ready = true;
            if (view.shown == Shown::Nothing)
                view.shown = Shown::Ready;
        } else if (startsWith(t, "FIN, fichier")) {
            block(Shown::Finished, true);
        } else if (startsWith(t, "ATT ")) {
            block(Shown::Landing, true);
            long long countdown = 0;
            // "ATT 27   " has 9 characters, so 2 are read from position 4. The local countdown is
            // copied only on success, because from_chars stores 2 for "2x" before it stops at the
            // x.
            if (endsWith(t, "   ") && parseWhole(t.substr(4, t.size() - 7), countdown))
                view.countdown = countdown;
            else
                view.odd = std::string(t);
        } else if (startsWith(t, "rec ")) {
            block(Shown::Recording, true);
        } else if (endsWith(t, "     ") && parseWhole(t.substr(0, t.size() - 5), seconds)) {
            // A sixth blank would stay in the parsed part and be refused. The number proves the
            // form and is then dropped.
            block(Shown::Armed, false);
        }
    }
    return view;
}

std::vector<std::string> strings(const sim::FrameRecord &frame) {
    std::vector<std::string> texts;
    for (const sim::DrawOp &op : frame.draws)
        if (op.kind == sim::DrawOp::Kind::String)
            texts.push_back(op.text);
    return texts;
}

std::vector<sim::DrawOp> stringsOf(const std::vector<sim::DrawOp> &draws) {
    std::vector<sim::DrawOp> result;
    for (const sim::DrawOp &op : draws)
        if (op.kind == sim::DrawOp::Kind::String)
            result.push_back(op);
    return result;
}

std::optional<sim::DrawOp> stringAt(const sim::FrameRecord &frame, int x, int y) {
    for (const sim::DrawOp &op : frame.draws)
        if (op.kind == sim::DrawOp::Kind::String && op.x == x && op.y == y)
            return op;
    return std::nullopt;
}

} // namespace navtrak::test
