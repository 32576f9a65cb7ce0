#!/usr/bin/env python3
"""Writes the seed corpus of the two fuzzers into fuzz/corpus/.

The session fuzzer's input is a small program of host events (see the head
of session_fuzzer.cpp); each seed below is one flight written with the
helpers of this file, so that the seeds can be read and changed. The flight
fuzzer's seeds are the sample flights and a few short frame tables.

Run it again after changing the input layout: python3 fuzz/make_corpus.py
(--out FOLDER writes the corpus there instead; --layout prints the tables
below, which a test compares with the fuzzer's session_input.h, and the
corpus it writes with the one in fuzz/corpus/).
"""
import argparse
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

# The tables of session_input.h, by the same names.
DISKS = {"writable": 0, "full": 5, "folder": 6, "dangling": 7}
PERIODS = [1 / 60, 1 / 30, 0.1, 0.25, 0.5, 1, 0.004, 2]
OPS = {name: code for code, name in enumerate(
    ["start", "quit", "about", "enable", "disable", "stop-or-load", "key", "click",
     "set-float", "set-int", "frames", "fly", "stopwatch", "type", "long-frames", "message"])}
KEY_FLAGS = [8, 16, 0, 9, 10, 12, 24, 1]
CLICKS = {"about": 0, "status": 1, "anywhere": 2, "any-word": 3}
FLY = {name: code for code, name in enumerate(
    ["take-off", "high", "low-pass", "far-away", "home-low", "on-the-ground", "bounce",
     "box-edge", "box-outside", "at-0.82ft"])}
STOPWATCH = {name: code for code, name in enumerate(
    ["start", "stop", "reset", "back", "ahead", "at", "flag", "period"])}
# Data references, by their index among the floats and the integers.
FLOAT_REFS = {"sim/time/timer_elapsed_time_sec": 0, "sim/flightmodel/position/latitude": 1,
              "sim/flightmodel/position/longitude": 2, "sim/flightmodel/position/elevation": 3,
              "sim/weather/wind_speed_kt[0]": 17}
INT_REFS = {"sim/time/timer_is_running_sec": 0, "sim/time/paused": 1,
            "sim/graphics/view/view_is_external": 2, "sim/cockpit/autopilot/autopilot_mode": 3}
# Float values: index in the table of awkward ones, and the value there.
FLOAT_VALUES = {0: "0", 10: "nan", 12: "inf", 13: "-inf", 14: "3.40282347e+38",
                15: "-3.40282347e+38", 17: "1.40129846e-45", 19: "2147483648"}

WRITABLE, FULL, FOLDER, DANGLING = (DISKS[d] for d in ("writable", "full", "folder", "dangling"))
P60, P30, P01, P025, P05, P1, P0004, P2 = range(8)
TIMER, LAT, LON, ELEV, WIND = (FLOAT_REFS[n] for n in (
    "sim/time/timer_elapsed_time_sec", "sim/flightmodel/position/latitude",
    "sim/flightmodel/position/longitude", "sim/flightmodel/position/elevation",
    "sim/weather/wind_speed_kt[0]"))
RUNNING, PAUSED, VIEW, AUTOPILOT = (INT_REFS[n] for n in (
    "sim/time/timer_is_running_sec", "sim/time/paused", "sim/graphics/view/view_is_external",
    "sim/cockpit/autopilot/autopilot_mode"))
F_ZERO, F_NAN, F_INF, F_NINF, F_MAX, F_NMAX, F_DENORM = 0, 10, 12, 13, 14, 15, 17
F_2_31 = 19
TAKEOFF, HIGH, LOW, FAR, HOME, GROUND, BOUNCE, EDGE, OUTSIDE, AT082 = range(10)


class Program:
    def __init__(self, disk=WRITABLE, period=P025, legacy=False):
        self.b = bytearray([disk << 1 | (1 if legacy else 0), period])

    def op(self, code, *operands):
        self.b.append(code)
        self.b.extend(operands)
        return self

    def start(self): return self.op(OPS["start"])
    def quit(self): return self.op(OPS["quit"])
    def about(self): return self.op(OPS["about"])
    def enable(self): return self.op(OPS["enable"])
    def disable(self): return self.op(OPS["disable"])
    def stop_or_load(self): return self.op(OPS["stop-or-load"])
    def key(self, char, flags_index=0, virtual=None):
        c = ord(char) if isinstance(char, str) else char
        return self.op(OPS["key"], c, flags_index, c if virtual is None else virtual)
    def click(self, where, x, y, status):
        return self.op(OPS["click"], where, x, y, status)
    def set_float(self, index, selector, raw=None):
        self.op(OPS["set-float"], index, selector)
        if raw is not None:
            self.b.extend(struct.pack(">f", raw))
        return self
    def set_int(self, index, selector): return self.op(OPS["set-int"], index, selector)
    def frames(self, n):
        while n > 0:
            step = min(n, 256)
            self.op(OPS["frames"], step - 1)
            n -= step
        return self
    def fly(self, where): return self.op(OPS["fly"], where)
    def stopwatch(self, what, *operands): return self.op(OPS["stopwatch"], STOPWATCH[what], *operands)
    def stopwatch_start(self): return self.stopwatch("start")
    def stopwatch_stop(self): return self.stopwatch("stop")
    def stopwatch_reset(self): return self.stopwatch("reset")
    def stopwatch_back(self, s): return self.stopwatch("back", s)
    def stopwatch_ahead(self, s): return self.stopwatch("ahead", s)
    def stopwatch_at(self, selector): return self.stopwatch("at", selector)
    def period(self, p): return self.stopwatch("period", p)
    def type(self, d1, d2): return self.op(OPS["type"], d1 - 1, d2 - 1)
    def long(self, n16): return self.op(OPS["long-frames"], n16 - 1)
    def message(self): return self.op(OPS["message"], 0, 0, 0, 0, 1, 0, 0, 0, 2)
    def forget(self): return self.op(OPS["message"], 0xFF)

    # A take-off from the field, recording under way.
    def airborne(self):
        return self.start().frames(2).stopwatch_start().frames(8).fly(TAKEOFF).frames(12)

    # Back to the field and the whole 30 s landing window (period 0.25 s).
    def landing(self):
        return (self.fly(HOME).frames(4).fly(BOUNCE).frames(2).fly(GROUND).frames(2)
                .fly(AT082).frames(2).fly(BOUNCE).frames(4).fly(GROUND).frames(140))


def session_seeds():
    seeds = {}
    seeds["whole-flight"] = (Program().airborne().type(2, 1).type(1, 2).fly(FAR).frames(20)
                             .set_int(PAUSED, 1).frames(2).set_int(PAUSED, 0)
                             .set_int(VIEW, 1).frames(8).set_int(AUTOPILOT, 2).frames(8)
                             .set_float(WIND, 40).frames(8).fly(LOW).frames(8)
                             .landing().quit())
    seeds["quit-armed"] = Program().start().frames(10).stopwatch_start().frames(10).quit()
    seeds["quit-recording"] = Program().airborne().type(3, 5).quit()
    seeds["quit-landing"] = Program().airborne().fly(HOME).frames(20).quit()
    seeds["quit-landing-start"] = Program().airborne().fly(HOME).frames(1).quit()
    seeds["quit-closing"] = (Program().airborne().fly(HOME).frames(4).stopwatch_stop()
                             .stopwatch_ahead(1).frames(1).quit())
    seeds["stop-closing"] = (Program().airborne().fly(HOME).frames(4).stopwatch_stop()
                             .stopwatch_ahead(1).frames(1).stop_or_load())
    seeds["landing-at-huge-stopwatch"] = (Program().airborne().stopwatch_at(F_2_31).frames(2)
                                          .fly(HOME).frames(12).quit())
    seeds["quit-finished"] = Program().airborne().landing().frames(8).quit().quit()
    seeds["stop-each-phase"] = (Program().start().frames(4).stop_or_load().stop_or_load()
                                .airborne().stop_or_load().stop_or_load()
                                .airborne().fly(HOME).frames(1).stop_or_load().stop_or_load()
                                .airborne().fly(HOME).frames(10).stop_or_load())
    seeds["disable-each-phase"] = (Program().start().frames(4).disable().enable().frames(4)
                                   .fly(TAKEOFF).stopwatch_start().frames(12).disable().frames(4)
                                   .enable().quit()
                                   .airborne().fly(HOME).frames(1).disable().frames(1).disable()
                                   .frames(4).quit())
    seeds["stopwatch-ends-recording"] = (Program().airborne().stopwatch_stop().frames(8)
                                         .stopwatch_reset().frames(4).fly(HOME).frames(8)
                                         .type(2, 5).quit())
    seeds["stopwatch-jumps"] = (Program().airborne().stopwatch_back(30).frames(4)
                                .stopwatch_ahead(200).frames(4).stopwatch_at(F_2_31).frames(4)
                                .stopwatch_at(F_NAN).frames(4).stopwatch_at(F_NINF).frames(4)
                                .fly(HOME).frames(4).stopwatch_at(F_MAX).frames(4).quit())
    seeds["awkward-values"] = (Program().start().set_float(ELEV, F_NAN).frames(4)
                               .set_float(LAT, F_INF).frames(2).set_float(LON, F_DENORM).frames(2)
                               .stopwatch_start().set_float(ELEV, F_MAX).frames(8)
                               .set_float(ELEV, F_NMAX).frames(8).set_float(WIND, F_NAN).frames(8)
                               .set_int(RUNNING, 7).frames(4).quit())
    seeds["keys-and-clicks"] = (Program().about().click(0, 100, 100, 2).frames(1)
                                .click(0, 100, 100, 1).frames(2).airborne()
                                .key(0, 0).frames(20).key(255, 0).frames(20).key(",", 6)
                                .frames(20).key("0", 1).frames(20).key("7", 3).frames(20)
                                .click(1, 20, 10, 1).click(3, 0, 0, 0).frames(2).quit().about()
                                .frames(2).click(0, 50, 50, 1).frames(2))
    seeds["three-sessions"] = (Program().airborne().quit().airborne().landing().quit()
                               .start().frames(3).start().quit())
    seeds["reload-after-stop"] = (Program().airborne().stop_or_load().frames(4).stop_or_load()
                                  .airborne().type(4, 4).landing().quit())
    seeds["disk-full"] = Program(disk=FULL).airborne().type(2, 2).landing().quit()
    seeds["document-is-a-folder"] = Program(disk=FOLDER).airborne().landing().quit()
    seeds["document-cannot-be-made"] = Program(disk=DANGLING).airborne().quit().start().quit()
    seeds["legacy-backend"] = Program(legacy=True).airborne().landing().quit()
    seeds["data-forgotten"] = Program().forget().airborne().message().landing().quit()
    seeds["long-recording"] = (Program(period=P1).airborne().long(64).long(64)
                               .fly(HOME).long(4).quit())
    return seeds


def flight_seeds():
    seeds = {}
    for path in sorted((HERE.parent / "flights").glob("*")):
        if path.suffix == ".flight":
            seeds["sample-" + path.stem] = b"\x01" + path.read_bytes()
        elif path.suffix == ".csv":
            seeds["sample-" + path.stem] = b"\x00" + path.read_bytes()
    seeds["table-events"] = (b"\x00timer_s,timer_running,lat,lon,elev_m,events\n"
                             b"0,0,48.75,2.1,164,menu:start\n"
                             b"0.5,1,48.75,2.1,164,down:2;up:2\n"
                             b"1.0,1,nan,inf,-inf,down:\\x2C;click:20:10:down\n"
                             b",,,,,disable;enable;stop\n")
    seeds["table-full-names"] = (b"\x00# comment\n\nsim/time/paused,sim/weather/wind_speed_kt[0]\n"
                                 b"1,6\n0,1e39\n")
    seeds["script-short"] = (b"\x01airfield f lat 48.75 lon 2.1 elev 100m\nfps 30\nmenu start\n"
                             b"wait 1s\nstopwatch start\ntakeoff heading 90 roll 200m speed 60kt\n"
                             b"at +1s type 210\nland at f speed 60kt\nmenu quit\n")
    return seeds


def write(folder, seeds):
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, program in seeds.items():
        data = program.b if isinstance(program, Program) else program
        (folder / name).write_bytes(bytes(data))


def layout():
    """The tables, one "TABLE NAME VALUE" line each."""
    lines = []
    lines += [f"disk {name} {code}" for name, code in DISKS.items()]
    lines += [f"period {code} {seconds!r}" for code, seconds in enumerate(PERIODS)]
    lines += [f"op {name} {code}" for name, code in OPS.items()]
    lines += [f"key-flags {code} {flags}" for code, flags in enumerate(KEY_FLAGS)]
    lines += [f"click {name} {code}" for name, code in CLICKS.items()]
    lines += [f"fly {name} {code}" for name, code in FLY.items()]
    lines += [f"stopwatch {name} {code}" for name, code in STOPWATCH.items()]
    lines += [f"float-ref {name} {code}" for name, code in FLOAT_REFS.items()]
    lines += [f"int-ref {name} {code}" for name, code in INT_REFS.items()]
    lines += [f"float-value {code} {value}" for code, value in FLOAT_VALUES.items()]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description="Writes the fuzzers' seed corpus.")
    parser.add_argument("--out", type=pathlib.Path, default=CORPUS,
                        help="the folder to write session/ and flight/ into")
    parser.add_argument("--layout", action="store_true",
                        help="print the input layout's tables instead")
    args = parser.parse_args()
    if args.layout:
        print(layout(), end="")
    else:
        write(args.out / "session", session_seeds())
        write(args.out / "flight", flight_seeds())
