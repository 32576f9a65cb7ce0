/*
 * Turns a scored pilot result into the wording of a correction: one entry per scored line, with
 * the arithmetic behind its points. lines() walks the result in sheet order and hands each item to
 * a small rule builder, which is given the points the rules gave, while the entry itself carries
 * the points that count. The builders score nothing: they take the points as given and set the
 * task's penalties beside them, so their branches must stay in step with the scoring. Anomaly
 * texts and the penalty table are separate entry points that share the same number helpers, and
 * decimal numbers end up in one decimalText, which settles the sign and the decimal point.
 */
#include "explain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace judge {

namespace {

// U+2212, the minus sign of the sheets' arithmetic.
constexpr const char *kMinus = "\u2212";

std::string shortNumber(double value, const Texts &texts, int decimals = 2) {
    return shortText(value, texts.decimalPoint, decimals);
}

// A value above zero gets "+", a negative one already has its minus from shortNumber, and zero has
// no sign: 24 gives "+24", 0 gives "0".
std::string signedNumber(double value, const Texts &texts) {
    return (value > 0 ? "+" : "") + shortNumber(value, texts);
}

std::string ending(const std::string &phrase, int points, const Texts &texts) {
    return phrase + texts.colon + pointsText(points, texts);
}

// The points the rules gave a line: the judge's decision keeps them.
int automatic(int points, const std::optional<Decided> &decided) {
    // A line with 66 points by the rules that a judge set to 0 still returns 66 here, so the rule
    // text goes on explaining the 66.
    return decided ? decided->automatic : points;
}

// Expects points as the rules gave them, not the judge's, because they are compared with the raw
// product to tell whether a cap or a rounding took place. Missed and outside crossings return
// first, as no time offset matters for them.
std::string gateRule(const GateResult &g, int points, const Penalties &p, const Texts &t) {
    switch (g.crossing) {
    case Crossing::Missed: return ending(t.gateMissed, points, t);
    case Crossing::Outside: return ending(t.outsideGate, points, t);
    case Crossing::In: break;
    }
    if (!g.timed)
        return ending(t.notTimed, points, t);
    // A timed gate without an offset counts as exactly on time, which lands in the grace branch
    // below.
    const int delta = g.delta.value_or(0);
    const std::string head = signedNumber(delta, t) + " s" + t.colon;
    // Early and late count alike, so the sign shows in the head and not in the sum. An offset
    // equal to the grace is still within it.
    const double late = std::abs(delta) - p.gate_grace_s;
    if (late <= 0)
        return head + ending(fill(t.withinGrace, {shortNumber(p.gate_grace_s, t)}), points, t);
    const double raw = p.gate_per_s * late;
    std::string sum = head + std::to_string(p.gate_per_s) + " × (" +
                      std::to_string(std::abs(delta)) + " " + kMinus + " " +
                      shortNumber(p.gate_grace_s, t) + ") = " + shortNumber(raw, t);
    // Tested before the rounding, since a capped product differs from the points too. With 3 per
    // second, a grace of 2 and a cap of 100, an offset of 40 s gives 3 × 38 = 114, followed by the
    // cap note. A product equal to the cap gets no note.
    if (raw > p.gate_max)
        return sum + t.numberBreak + fill(t.cappedAt, {pointsText(points, t)});
    // Points are whole while the grace may not be: 3 × (5 − 2.5) = 7.5 cannot equal an int, so the
    // sum is followed by the points it was rounded to.
    if (raw != static_cast<double>(points))
        return sum + t.numberBreak + fill(t.roundedTo, {pointsText(points, t)});
    return sum;
}

std::string checkpointRule(const CheckpointResult &c, int points, const Texts &t) {
    switch (c.answer) {
    case Answer::None: return ending(t.noAnswer, points, t);
    case Answer::NotSeen: return ending(t.answeredNotSeen, points, t);
    case Answer::Correct:
    case Answer::Incorrect: break;
    }
    // A correct and an incorrect answer share one sentence that sets the answer beside the truth;
    // the points at its end show which it was.
    return ending(fill(t.answeredTruth, {answerText(t, c.answer), truthText(t, c.truth)}), points,
                  t);
}

std::string photoRule(const PhotoResult &photo, int points, const PilotResult &r, const Texts &t) {
    const std::string number = std::to_string(photo.number);
    std::string rule;
    if (!photo.in_route)
        rule = ending(fill(t.photoNotInRoute, {number}), points, t);
    else if (!photo.distance_nm)
        rule = ending(fill(t.photoNotTyped, {number}), points, t);
    else
        rule =
            ending(fill(t.photoTyped, {number, decimalText(*photo.distance_nm, 2, t)}), points, t);
    // Which typing counts when the number was typed more than once: the
    // nearest to a route photo, the first of a number not in the route.
    int typings = 0;
    // The first typing flagged as counted is kept; the loop still runs to the end because the note
    // needs the full number of typings.
    const TypedPhoto *counted = nullptr;
    for (const TypedPhoto &typed : r.typedPhotos)
        if (typed.number == photo.number) {
            ++typings;
            if (typed.counted && !counted)
                counted = &typed;
        }
    // A number typed once needs no note, and without a counted typing there is no time to give. A
    // negative second means the typing has no time, so the text for "none" takes its place.
    if (typings > 1 && counted)
        rule += t.semicolon + fill(photo.in_route ? t.typedNearest : t.typedFirst,
                                   {std::to_string(typings),
                                    counted->second >= 0 ? clockText(counted->second) : t.none});
    return rule;
}

// Shared by the external view and the pause. from is a template with a place for the time of first
// use; never is printed as it stands when there was no use.
std::string firstUseRule(const FirstUse &use, int points, const char *from, const char *never,
                         const Texts &t) {
    return ending(use.first ? fill(from, {clockText(*use.first)}) : std::string(never), points, t);
}

std::string turnRule(const Run &turn, int points, const Penalties &p, const Texts &t) {
    std::string rule = fill(t.turnRule, {clockText(turn.from), clockText(turn.to),
                                         std::to_string(std::lround(turn.angle_deg))}) +
                       t.colon;
    // Must come before the cap test: an exempt turn with 0 points would otherwise read as one cut
    // down by the cap.
    if (turn.exempt)
        return rule + ending(fill(t.exemptAfterTp, {shortNumber(p.turn_after_tp_s, t)}), points, t);
    // Fewer points than a full turn mean that the cap was reached. At 50 a turn with a cap of 120,
    // a third turn has 20 left, and the text shows 50 and then what the cap leaves.
    if (points < p.turn)
        return rule + std::to_string(p.turn) + t.numberBreak +
               fill(t.capLeaves, {std::to_string(p.turn_max), std::to_string(points)});
    return rule + std::to_string(points);
}

// "8.0 m past the line" or "3.0 m short of the line".
std::string alongTheAxis(double distanceM, const Texts &t) {
    // The words carry the direction, so the distance is printed without its sign: −3 becomes 3.0
    // short of the line. Zero counts as past the line.
    return distanceM < 0 ? fill(t.shortOfLine, {decimalText(-distanceM, 1, t)})
                         : fill(t.pastLine, {decimalText(distanceM, 1, t)});
}

// The guards run from the least known landing to the best known one, and each returns, so the code
// after them can rely on both distances being present.
std::string landingRule(const LandingResult &l, int points, const Penalties &p, const Texts &t) {
    // The one outcome printed without points.
    if (!l.scored)
        return t.notScored;
    if (l.noMarker)
        return ending(t.noMarker, points, t);
    if (l.touchdown == Touchdown::None)
        return ending(t.noLanding, points, t);
    if (!l.distance_m || !l.lateral_m)
        return ending(t.outsideBands, points, t);
    std::string rule = fill(t.landingRule, {alongTheAxis(*l.distance_m, t)}) + ", ";
    // Being off the axis is tested before the band, so a touchdown at a good distance but too far
    // to the side is explained by its lateral offset. The band index is checked against this
    // task's bands before use, and one that does not fit falls to the text for outside the bands.
    if (std::fabs(*l.lateral_m) > p.landing_half_width_m)
        rule += fill(t.offAxis,
                     {decimalText(*l.lateral_m, 1, t), shortNumber(p.landing_half_width_m, t, 1)});
    else if (l.band && *l.band >= 0 && std::size_t(*l.band) < p.landing_bands.size())
        rule += fill(t.band, {shortNumber(p.landing_bands[std::size_t(*l.band)].from, t, 1),
                              shortNumber(p.landing_bands[std::size_t(*l.band)].to, t, 1)});
    else
        rule += t.outsideBands;
    // The points close the main sentence here; the bounce details that follow are a remark after
    // them and must not come before this call.
    rule = ending(rule, points, t);
    if (l.touchdown == Touchdown::AfterBounce) {
        rule += t.semicolon + fill(t.bounceWas, {decimalText(l.bounce_m, 1, t)});
        if (l.firstContact_m)
            rule += ", " + fill(t.firstContactWas, {alongTheAxis(*l.firstContact_m, t)});
    }
    return rule;
}

} // namespace

std::string anomalyDetail(const Texts &t, const Anomaly &a) {
    // The meaning of each value depends on its position and on the form or kind. The number and
    // second lambdas index without a check, so each use has to sit behind has() with a count above
    // its highest index.
    const std::vector<double> &v = a.values;
    auto number = [&](std::size_t i, int decimals) { return decimalText(v[i], decimals, t); };
    auto second = [&](std::size_t i) { return decimalText(v[i], 0, t); };
    auto has = [&](std::size_t count) { return v.size() >= count; };
    switch (a.form) {
    case AnomalyForm::More:
        if (has(1))
            return fill(t.dMore, {second(0)});
        break;
    case AnomalyForm::WithoutSeconds:
        if (has(1))
            return fill(t.dWithoutSeconds, {second(0)});
        break;
    case AnomalyForm::Before:
        if (has(2))
            return fill(t.dBefore, {second(0), second(1)});
        break;
    case AnomalyForm::Alone:
        if (has(1))
            return "s=" + second(0);
        break;
    case AnomalyForm::ExternalView: return fill(t.dExternalViewBack, {a.written});
    case AnomalyForm::Pause: return fill(t.dPauseBack, {a.written});
    case AnomalyForm::SecondMarker: return t.dSecondMarker;
    // A negative second means the entry had no seconds, which selects the wording without a time.
    case AnomalyForm::PointAfterLanding:
        return a.second < 0 ? t.dPointWithoutSecondsAfterLanding
                            : fill(t.dPointAfterLanding, {std::to_string(a.second)});
    case AnomalyForm::LandingAgain:
        return a.second < 0 ? t.dLandingAgainWithoutSeconds
                            : fill(t.dLandingAgain, {std::to_string(a.second)});
    // This form says nothing about the values, so the kind decides how they are read.
    case AnomalyForm::Plain:
        switch (a.kind) {
        case AnomalyKind::SecondsNotRising:
        case AnomalyKind::SecondsGap:
            if (has(2))
                return fill(t.dAfter, {second(0), second(1)});
            break;
        case AnomalyKind::ClockMismatch:
            if (has(1))
                return fill(
                    t.dClock,
                    {a.written.empty() ? "(" + std::string(t.none) + ")" : a.written, second(0)});
            break;
        case AnomalyKind::TooFast:
            if (has(2))
                return fill(t.dTooFast, {number(0, 0), second(1)});
            break;
        // Five values: a second, two figures, then the low and high end of a range in feet. Ends
        // less than 0.05 apart are shown as one number, since the print has one decimal: 10.00 and
        // 10.04 give 10.0.
        case AnomalyKind::LowFlightDigit:
            if (has(5))
                return fill(t.dLowFlightDigit,
                            {second(0), number(1, 1), number(2, 1),
                             v[4] - v[3] < 0.05
                                 ? fill(t.dFeet, {number(3, 1)})
                                 : fill(t.dFeetRange, {number(3, 1), number(4, 1)})});
            break;
        case AnomalyKind::FarFromStart:
            if (has(1))
                return fill(t.aFarFromStart, {number(0, 2)});
            break;
        case AnomalyKind::FarFromField:
            if (has(1))
                return fill(t.aFarFromField, {number(0, 0)});
            break;
        case AnomalyKind::LatchCleared:
        case AnomalyKind::SecondLanding: break;
        }
        break;
    }
    // Reached by each break above: too few values for the form, or a kind with no wording of its
    // own. The stored detail is used as it is, in whatever language it was written.
    return a.detail;
}

std::string anomalyLine(const Texts &t, const Anomaly &a) {
    const std::string detail = anomalyDetail(t, a);
    // The two that say the document is of another rally or field say it
    // with their value, in one sentence.
    if (a.kind == AnomalyKind::FarFromStart || a.kind == AnomalyKind::FarFromField) {
        // A detail of the More form does not give the distance, so it cannot replace the sentence.
        // In that case, or with no detail, the kind's own text is used with "?" where its value
        // would go, and any detail follows in brackets.
        if (a.form != AnomalyForm::More && !detail.empty())
            return detail;
        return fill(anomalyText(t, a.kind), {"?"}) + (detail.empty() ? "" : " (" + detail + ")");
    }
    return std::string(anomalyText(t, a.kind)) + (detail.empty() ? "" : " (" + detail + ")");
}

std::string decimalText(double value, int decimals, const Texts &texts) {
    return decimalText(value, decimals, texts.decimalPoint);
}

// Formats the absolute value, strips it, and puts the sign back last, so that −0.004 at two
// decimals becomes "0" and not "−0".
std::string shortText(double value, char decimalPoint, int decimals) {
    std::string text = decimalText(std::fabs(value), decimals, decimalPoint);
    // Zeros are stripped only when there is a decimal point; without this test 100 at no decimals
    // would shrink to "1".
    if (text.find(decimalPoint) != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == decimalPoint)
            text.pop_back();
    }
    return (value < 0 && text != "0" ? kMinus : "") + text;
}

// The base of the other number helpers. The ASCII hyphen is swapped for U+2212, or dropped when
// rounding left only zeros: −0.04 at one decimal gives "0.0".
std::string decimalText(double value, int decimals, char decimalPoint) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out = text;
    if (out.starts_with("-")) {
        out.erase(0, 1);
        if (out.find_first_not_of("0.") != std::string::npos) // no "-0.0"
            out = kMinus + out;
    }
    // Comes after the sign test, which looks for "0" and "." and would take a comma for a digit
    // that matters.
    for (char &c : out)
        if (c == '.')
            c = decimalPoint;
    return out;
}

std::string signedText(double value, int decimals, const Texts &texts) {
    const std::string text = decimalText(value, decimals, texts);
    // Judged on the printed text as well as the value: 0.04 at one decimal prints "0.0" and gets
    // no "+". Both decimal marks are in the set because the text is already in the sheet's
    // language.
    return value > 0 && text.find_first_not_of("0,.") != std::string::npos ? "+" + text : text;
}

std::string pointsText(int points, const Texts &texts) {
    return decimalText(static_cast<double>(points), 0, texts);
}

// Hours are not wrapped at a day: 3725 gives "1:02:05" and 90061 gives "25:01:01". A negative time
// keeps a plain hyphen, not the sheets' minus sign.
std::string clockText(int seconds) {
    char text[32];
    // Widened before the absolute value is taken, because the lowest int has no positive
    // counterpart in int.
    const long long s = std::llabs(static_cast<long long>(seconds));
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", seconds < 0 ? "-" : "", s / 3600,
                  s / 60 % 60, s % 60);
    return text;
}

// The result must outlive the returned lines and keep its vectors unchanged, as the decided
// pointers lead into it. The order of the blocks below is the order on the sheet.
std::vector<Line> lines(const PilotResult &r, const Task &task, const Texts &t) {
    const Penalties &p = task.penalties;
    std::vector<Line> out;
    // decided has to be a reference to the optional inside r: a copy or a temporary would leave
    // the stored pointer dangling.
    auto add = [&](LineKind kind, std::string name, int points,
                   const std::optional<Decided> &decided, std::string rule) {
        out.push_back(
            {kind, std::move(name), points, std::move(rule), decided ? &*decided : nullptr});
    };
    // The pattern for the scored items: g.points is what counts, perhaps the judge's, while the
    // rule text gets the points from automatic().
    for (const GateResult &g : r.gates)
        add(LineKind::Gate, "gate " + g.name, g.points, g.decided,
            gateRule(g, automatic(g.points, g.decided), p, t));
    for (const CheckpointResult &c : r.checkpoints)
        add(LineKind::Checkpoint, "checkpoint " + c.gate, c.points, c.decided,
            checkpointRule(c, automatic(c.points, c.decided), t));
    for (const PhotoResult &photo : r.photos)
        add(LineKind::Photo, "photo " + std::to_string(photo.number), photo.points, photo.decided,
            photoRule(photo, automatic(photo.points, photo.decided), r, t));
    // The name is the position counted from 1. Decisions refer to low flights, turns and entries
    // by that number, so reordering these vectors would shift a decision to another line.
    for (std::size_t i = 0; i < r.low_flight.size(); ++i) {
        const Run &low = r.low_flight[i];
        add(LineKind::LowFlight, "low_flight " + std::to_string(i + 1), low.points, low.decided,
            ending(fill(t.lowFlightRule, {clockText(low.from), clockText(low.to)}),
                   automatic(low.points, low.decided), t));
    }
    // The external view and the pause each give one line even when they were never used, so that a
    // missing one shows with its points.
    add(LineKind::ExternalView, "external_view", r.external_view.points, r.external_view.decided,
        firstUseRule(r.external_view, automatic(r.external_view.points, r.external_view.decided),
                     t.externalViewFrom, t.noExternalView, t));
    add(LineKind::Pause, "pause", r.pause.points, r.pause.decided,
        firstUseRule(r.pause, automatic(r.pause.points, r.pause.decided), t.pauseFrom, t.noPause,
                     t));
    for (std::size_t i = 0; i < r.turns.size(); ++i) {
        const Run &turn = r.turns[i];
        add(LineKind::Turn, "turn " + std::to_string(i + 1), turn.points, turn.decided,
            turnRule(turn, automatic(turn.points, turn.decided), p, t));
    }
    add(LineKind::Landing, "landing", r.landing.points, r.landing.decided,
        landingRule(r.landing, automatic(r.landing.points, r.landing.decided), p, t));
    for (std::size_t i = 0; i < r.unreadable.size(); ++i) {
        const UnreadableEntry &u = r.unreadable[i];
        add(LineKind::Unreadable, "entry " + std::to_string(i + 1), u.points, u.decided,
            t.quoteOpen + u.text + t.quoteClose + " " + t.unreadableNotScored);
    }
    // Free lines exist only through a judge, so their decision is always set and its reason stands
    // in for a rule.
    for (const OtherLine &o : r.others)
        out.push_back({LineKind::Other, o.line, o.points, o.decided.reason, &o.decided});
    return out;
}

// Filters the output of lines(), so names and order agree with the full list. The rule texts are
// built from a default Task and the French texts and do not show the real penalties; use name,
// points and decided.
std::vector<Line> decidedLines(const PilotResult &result) {
    static const Task untitled;
    std::vector<Line> decided;
    for (Line &line : lines(result, untitled, frenchTexts()))
        if (line.decided)
            decided.push_back(std::move(line));
    return decided;
}

// The number of rows varies with the task, since each landing band adds one. Widths and radii keep
// two fixed decimals, while other measures go through n, which drops trailing zeros.
std::vector<PenaltyRow> penaltyTable(const Task &task, const Texts &t) {
    const Penalties &p = task.penalties;
    auto n = [&](double v) { return shortNumber(v, t); };
    auto i = [](int v) { return std::to_string(v); };
    std::vector<PenaltyRow> rows = {
        {t.pGrace, n(p.gate_grace_s) + " s"},
        {t.pPerSecond, i(p.gate_per_s)},
        {t.pGateMax, i(p.gate_max)},
        {t.pGateMissed, i(p.gate_missed)},
        {t.pGateWidth, decimalText(task.width_nm, 2, t) + " NM"},
        {t.pGateLine,
         task.gateLine == GateGeometry::Bisector ? t.gateLinesBisector : t.gateLinesInbound},
        {t.pCheckpointIncorrect, i(p.checkpoint_incorrect)},
        {t.pCheckpointNotSeen, i(p.checkpoint_not_seen)},
        {t.pVerdictRadius, decimalText(p.verdict_radius_nm, 2, t) + " NM"},
        {fill(t.pPhotoNear, {decimalText(p.photo_near_nm, 2, t)}), "0"},
        {fill(t.pPhotoFar, {decimalText(p.photo_far_nm, 2, t)}), i(p.photo_far)},
        {t.pPhotoIncorrect, i(p.photo_incorrect)},
        {t.pPhotoNotTyped, i(p.photo_not_seen)},
        {t.pLowFlight, i(p.low_flight)},
        {t.pExternalView, i(p.external_view)},
        {t.pPause, i(p.pause)},
        {fill(t.pTurn, {n(p.turn_deg), n(p.turn_s)}), i(p.turn)},
        {t.pTurnMax, i(p.turn_max)},
        {t.pTurnAfterTp, n(p.turn_after_tp_s) + " s"},
        {t.pBounce, n(p.bounce_m) + " m"},
        {t.pHalfWidth, n(p.landing_half_width_m) + " m"},
    };
    // Bands are listed in the task's order, the same order that the band index of a landing refers
    // to.
    for (const LandingBand &b : p.landing_bands)
        rows.push_back({fill(t.pBand, {n(b.from), n(b.to)}), i(b.points)});
    rows.push_back({t.pLandingOut, i(p.landing_out)});
    rows.push_back({t.pLandingNone, i(p.landing_none)});
    rows.push_back({t.pMaxSpeed, n(task.max_speed_kt) + " kt"});
    return rows;
}

} // namespace judge
