"""Nothing handed in is lost: navtrak-portal killed with SIGKILL, again and
again, while pilots hand in and a judge decides, then started again. Every
hand-in and decision the portal acknowledged is there after the restart,
and every pilot's hand-in that counts is scored (the restart scores what
the kill left unscored). On PostgreSQL, two portal processes serve the same
event at once: hand-ins and decisions through either are seen by both.

    reliability_test.py --portal P --fly F [--postgres T --backend postgresql]
"""

import http.client
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check  # noqa: E402

args = harness.arguments(__doc__)
harness.deadline()
ROUNDS = 12


def setup(portal):
    organiser_password = portal.add_organiser("Organiser")
    portal.start()
    organiser = harness.Client(portal).login("Organiser", organiser_password, "organiser password")
    page = organiser.get("/accounts")
    made = organiser.post("/accounts", {"csrf": organiser.csrf(page), "name": "Judge",
                                        "role": "judge"})
    judge_password = re.search(r'id="one-time-password">([^<]+)<', made.text).group(1)
    event = harness.create_event(organiser)
    organiser.post("/events/%d/judges" % event, {"csrf": organiser.session_csrf(),
                                                 "name": "Judge"})
    harness.post_action(organiser, "/events/%d/open" % event)
    links = harness.add_pilots(organiser, event, ["alpha", "bravo", "charlie"])
    return event, links, judge_password


class Pilots:
    """Pilots handing in through one portal, one after the other, noting
    what the portal acknowledged."""

    def __init__(self, portal, links, documents):
        self.portal, self.links, self.documents = portal, links, documents
        self.acknowledged = {p: [] for p in links}
        self.stop = threading.Event()

    def run(self):
        pilots = sorted(self.links)
        i = 0
        while not self.stop.is_set():
            pilot = pilots[i % len(pilots)]
            i += 1
            try:
                sent = harness.hand_in(self.portal, self.links[pilot], self.documents[pilot])
            except (OSError, http.client.HTTPException):
                return  # the portal was killed, before or while it answered
            if sent.status == 303:
                self.acknowledged[pilot].append(
                    int(re.search(r"handin=(\d+)", sent.header("Location")).group(1)))


def handins_of(portal, token):
    page = harness.Client(portal).get("/p/" + token)
    return [int(i) for i in re.findall(r"<tr><td>(\d+)</td><td>\d{4}-", page.text)], page


def decide(judge, portal, alpha_id, points):
    """The judge's decision on alpha's photo 35; its id, or None when refused
    (the pilot handed in meanwhile) or cut short by the kill."""
    try:
        page = judge.get("/judge/pilots/%s" % alpha_id)
        action = re.search(r'action="(/judge/handins/\d+/decide)"', page.text)
        if not action:
            return None
        done = judge.post(action.group(1), {
            "csrf": judge.session_csrf(), "pilot": alpha_id, "line": "photo 35",
            "points": str(points), "reason": "seen on the video (%d)" % points})
    except (OSError, http.client.HTTPException):
        return None
    match = re.search(r"decision=(\d+)", done.header("Location") or "")
    return int(match.group(1)) if done.status == 303 and match else None


def main():
    work = harness.temporary_folder("navtrak-reliability-")
    flown = harness.flown(args.fly, os.path.join(work, "flown"))
    documents = {p: open(flown[p], "rb").read() for p in flown}
    db = harness.database(args, work)
    portal = harness.Portal(args.portal, db, os.path.join(work, "data"))
    event, links, judge_password = setup(portal)
    judge = harness.Client(portal).login("Judge", judge_password, "judge password")
    organiser_view = re.search(r'/judge/pilots/(\d+)">alpha<',
                               judge.get("/events/%d" % event).text)
    alpha_id = organiser_view.group(1)

    acknowledged = {p: [] for p in links}
    decisions = []
    recovered = 0
    random.seed(7)
    for round_ in range(ROUNDS):
        pilots = Pilots(portal, links, documents)
        worker = threading.Thread(target=pilots.run)
        worker.start()
        end = time.monotonic() + random.uniform(0.3, 2.0)
        while time.monotonic() < end:
            d = decide(judge, portal, alpha_id, random.choice([0, 15, 30]))
            if d:
                decisions.append(d)
            time.sleep(0.05)
        portal.kill9()
        pilots.stop.set()
        worker.join(timeout=harness.WAIT)
        for p in links:
            acknowledged[p] += pilots.acknowledged[p]
        portal.start()
        log = portal.log_text()
        starts = re.findall(r"at start: (\d+) hand-ins scored", log)
        recovered = sum(int(n) for n in starts)
        # Every acknowledged hand-in is kept, and each pilot's counts.
        for pilot, token in links.items():
            kept, page = handins_of(portal, token)
            missing = set(acknowledged[pilot]) - set(kept)
            check(not missing, "round %d: %s's hand-ins %s lost" % (round_, pilot, missing))
            if kept:
                check('id="total"' in page.text and "score-error" not in page.text,
                      "round %d: %s's hand-in %d is not scored after the restart"
                      % (round_, pilot, kept[0]))
        results = json.loads(judge.get("/api/events/%d" % event).text)
        kept_decisions = {d["id"] for d in results.get("decisions", [])}
        lost = set(decisions) - kept_decisions
        check(not lost, "round %d: decisions %s lost" % (round_, lost))
    print("%d rounds: %d hand-ins and %d decisions acknowledged, none lost; %d hand-ins "
          "scored at a restart" % (ROUNDS, sum(len(v) for v in acknowledged.values()),
                                   len(decisions), recovered))
    check(sum(len(v) for v in acknowledged.values()) > ROUNDS, "hardly any hand-in was made")

    # A SIGTERM that comes while a portal starts (sent at once, and held
    # blocked until the portal waits for it) stops it once it listens,
    # whichever comes first of the stop and the server's start: tried a few
    # times, as each start takes its own path through them.
    def term_blocked():
        harness._die_with_parent()
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})

    for attempt in range(5):
        early = subprocess.Popen(
            harness.Portal(args.portal, db, os.path.join(work, "data-early")).command(
                "--listen", "127.0.0.1:0"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=term_blocked)
        early.send_signal(signal.SIGTERM)
        try:
            stopped = early.wait(timeout=harness.WAIT)
        except subprocess.TimeoutExpired:
            early.kill()
            early.wait()
            stopped = None
        check(stopped == 0, "a SIGTERM during start %d: the portal did not stop (%s)"
              % (attempt + 1, stopped))

    if args.backend != "postgresql":
        return
    # Two portals on one database serve the same event.
    second = harness.Portal(args.portal, db, os.path.join(work, "data-2")).start()
    through = {"alpha": portal, "bravo": second, "charlie": portal}
    threads = []
    sent = {}

    def send(pilot, via):
        sent[pilot] = harness.hand_in(via, links[pilot], documents[pilot]).status

    for pilot, via in through.items():
        threads.append(threading.Thread(target=send, args=(pilot, via)))
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=harness.WAIT)
    check(all(s == 303 for s in sent.values()), "hand-ins through both portals: %s" % sent)
    judge_two = harness.Client(second).login("Judge", "judge password", None)
    decision = decide(judge_two, second, alpha_id, 0)
    check(decision is not None, "a decision through the second portal")
    views = []
    for via in (portal, second):
        r = json.loads(judge.request("GET", "/api/events/%d" % event).text) if via is portal \
            else json.loads(judge_two.get("/api/events/%d" % event).text)
        views.append(r)
    check(views[0]["ranking"] == views[1]["ranking"], "the two portals rank alike")
    check(decision in {d["id"] for d in views[0]["decisions"]},
          "the first portal sees the second's decision")
    for pilot in links:
        kept_one, _ = handins_of(portal, links[pilot])
        kept_two, _ = handins_of(second, links[pilot])
        check(kept_one == kept_two, "both portals keep %s's hand-ins alike" % pilot)
    print("two portals on one PostgreSQL database: hand-ins through both, one ranking")


harness.run(main)
