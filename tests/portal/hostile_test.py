"""Hostile requests against a real navtrak-portal: each is answered with a
clear status, and leaves nothing stored or changed (every event's results,
decisions and audit trail as the organiser sees them, and the portal's
folder, are the same after it as before).

    hostile_test.py --portal P --fly F [--postgres T --backend postgresql]
"""

import os
import re
import socket
import sys
import zipfile
import io

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import check  # noqa: E402

args = harness.arguments(__doc__)
harness.deadline()

HOSTILE = "<script>alert('x')</script> \"quoted\" Robert'); DROP TABLE pilot;--"
ESCAPED = "&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;"
# A pilot's line of the organiser's list takes its fields apart at ";".
HOSTILE_PILOT = HOSTILE.replace(";", "")


def raw(portal, head):
    """Sends head (request line and headers, no body) and reads the answer."""
    with socket.create_connection(("127.0.0.1", portal.port), timeout=harness.WAIT) as s:
        s.sendall(head.encode())
        data = b""
        # The portal closes the connection after such an answer.
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return int(data.split(b" ", 2)[1]), data.decode("utf-8", "replace")


def main():
    work = harness.temporary_folder("navtrak-hostile-")
    documents = harness.flown(args.fly, os.path.join(work, "flown"))
    data = os.path.join(work, "data")
    portal = harness.Portal(args.portal, harness.database(args, work), data)
    password = portal.add_organiser("Organiser")
    portal.start()
    organiser = harness.Client(portal).login("Organiser", password, "organiser password")

    def make_account(name, role="judge"):
        page = organiser.get("/accounts")
        made = organiser.post("/accounts", {"csrf": organiser.csrf(page), "name": name,
                                            "role": role})
        check(made.status == 200, "account %s: %d" % (name, made.status))
        return re.search(r'id="one-time-password">([^<]+)<', made.text).group(1)

    j1 = harness.Client(portal).login("J1", make_account("J1"), "j1 password!")
    j2 = harness.Client(portal).login("J2", make_account("J2"), "j2 password!")
    make_account(HOSTILE)

    # A: open, J1 judges; B: closed, J2 judges; C: published, J1 judges.
    a = harness.create_event(organiser, title=HOSTILE)
    b = harness.create_event(organiser)
    c = harness.create_event(organiser)
    for event, judge in [(a, "J1"), (b, "J2"), (c, "J1")]:
        added = organiser.post("/events/%d/judges" % event,
                               {"csrf": organiser.session_csrf(), "name": judge})
        check(added.status == 303, "judge %s: %d" % (judge, added.status))
        check(harness.post_action(organiser, "/events/%d/open" % event).status == 303, "open")
    links = harness.add_pilots(organiser, a,
                               ["alpha", "bravo", HOSTILE_PILOT + "; <b>'\"--"])
    links.update(harness.add_pilots(organiser, b, ["charlie"]))
    links.update(harness.add_pilots(organiser, c, ["delta"]))
    check(len(links) == 5, "five links: %s" % list(links))
    # A list of pilots longer than cpp-httplib takes urlencoded, as the page
    # sends it.
    many = harness.add_pilots(organiser, b, ["pilot number %03d; a class of its own" % i
                                             for i in range(400)])
    check(len(many) == 400, "400 links: %d" % len(many))
    hostile_pilot = [n for n in links if n not in ("alpha", "bravo", "charlie", "delta")][0]
    read = {p: open(documents[p], "rb").read() for p in documents}
    for pilot, doc in [("alpha", "alpha"), ("bravo", "bravo"), (hostile_pilot, "charlie"),
                       ("delta", "alpha")]:
        sent = harness.hand_in(portal, links[pilot], read[doc])
        check(sent.status == 303, "hand-in of %s: %d %s" % (pilot, sent.status, sent.text[:300]))
    # The form's token, taken while the window is open, as a pilot's page had it.
    charlie_client = harness.Client(portal)
    charlie_csrf = charlie_client.csrf(charlie_client.get("/p/" + links["charlie"]))
    check(harness.post_action(organiser, "/events/%d/close" % b).status == 303, "close B")
    check(harness.post_action(organiser, "/events/%d/close" % c).status == 303, "close C")
    check(harness.post_action(organiser, "/events/%d/publish" % c).status == 303, "publish C")

    def state():
        """What the organiser sees of every event, and the portal's files."""
        seen = [organiser.get("/api/events/%d" % e).text for e in (a, b, c)]
        files = sorted(os.path.relpath(os.path.join(root, f), data)
                       for root, _, names in os.walk(data) for f in names
                       if not f.startswith("portal.db"))
        return seen, files

    def hand_in_page(pilot):
        client = harness.Client(portal)
        return client, client.get("/p/" + links[pilot])

    refused = []

    def expect(what, status, send, message=None):
        before = state()
        response = send()
        got = response[0] if isinstance(response, tuple) else response.status
        body = response[1] if isinstance(response, tuple) else response.text
        check(got == status, "%s: status %d, not %d: %s" % (what, got, status, body[:400]))
        if message:
            check(message in body, "%s: the answer does not say %r: %s" % (what, message,
                                                                           body[:400]))
        check(state() == before, "%s: something was stored or changed" % what)
        check("content-security-policy" in body.lower() or isinstance(response, tuple) or
              response.header("Content-Security-Policy"), "%s: no CSP" % what)
        refused.append(what)

    alpha = links["alpha"]
    client, page = hand_in_page("alpha")
    csrf = client.csrf(page)

    def upload(document, filename="RallyeAerien.kml", token=alpha, form_csrf=None):
        return client.upload("/p/%s/handin" % token,
                             {"csrf": csrf if form_csrf is None else form_csrf},
                             {"document": (filename, document)})

    # Sizes: refused before the body is read, or while it is received.
    expect("an upload larger than its bound, by its Content-Length", 413, lambda: raw(
        portal, "POST /p/%s/handin HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
        "boundary=b\r\nContent-Length: 70000000\r\n\r\n" % alpha), "nothing was kept")
    expect("a form larger than 64 KiB", 413, lambda: raw(
        portal, "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\n"))
    expect("a chunked body, which no Content-Length bounds", 411, lambda: raw(
        portal, "POST /p/%s/handin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: multipart/form-data; boundary=b\r\n\r\n" % alpha))
    # cpp-httplib would read the chunks to their end, past any bound: the
    # small Content-Length beside them must not let them through.
    for path in ["/login", "/p/%s/handin" % alpha]:
        expect("a chunked body beside a small Content-Length, to %s" % path, 400, lambda: raw(
            portal, "POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n"
            "Transfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded"
            "\r\n\r\n" % path), "not chunked")
    expect("a document of 64 MiB and a byte", 422,
           lambda: upload(b"<" + b" " * (64 << 20)), "document: larger than 64 MiB")
    # Documents the reader refuses.
    bomb = (b'<?xml version="1.0"?>\n<!DOCTYPE kml [<!ENTITY a "aaaaaaaaaa">'
            b'<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;">]>'
            b'\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>&c;</name>'
            b'</Document></kml>')
    expect("an entity bomb", 422, lambda: upload(bomb), "RallyeAerien.kml")
    kmz = io.BytesIO()
    with zipfile.ZipFile(kmz, "w") as z:
        z.writestr("doc.kml", read["alpha"])
    expect("a KMZ", 422, lambda: upload(kmz.getvalue(), "RallyeAerien.kmz"), "RallyeAerien.kml")
    expect("a route as a document", 422,
           lambda: upload(open(harness.ROUTE, "rb").read()), "RallyeAerien.kml")
    expect("an empty document", 422, lambda: upload(b""), "document")
    # A pilot's refusal leads back to their own page, the one address they have.
    check('href="/p/%s" id="back"' % alpha in upload(b"").text,
          "a refused hand-in does not lead back to the pilot's page")
    # The window.
    expect("a hand-in after the window", 409, lambda: charlie_client.upload(
        "/p/%s/handin" % links["charlie"], {"csrf": charlie_csrf},
        {"document": ("RallyeAerien.kml", read["charlie"])}), "hand-ins closed")
    # Links.
    forged = ("A" if alpha[0] != "A" else "B") + alpha[1:]
    expect("a forged link", 404, lambda: harness.Client(portal).get("/p/" + forged))
    expect("a link of the wrong length", 404,
           lambda: harness.Client(portal).get("/p/" + alpha[:-1]))
    expect("a hand-in through a forged link", 403, lambda: upload(read["alpha"], token=forged,
                                                                  form_csrf=csrf))
    expect("a path after a link", 404, lambda: harness.Client(portal).get(
        "/p/%s/..%%2F..%%2F%s" % (alpha, links["bravo"])))
    check("bravo" not in page.text, "alpha's page shows bravo")
    # CSRF.
    bravo_client, bravo_page = hand_in_page("bravo")
    expect("a hand-in with another pilot's CSRF token", 403,
           lambda: upload(read["alpha"], form_csrf=bravo_client.csrf(bravo_page)), "csrf")
    expect("a hand-in without a CSRF token", 403, lambda: upload(read["alpha"], form_csrf=""))
    expect("an organiser's action with a forged CSRF token", 403,
           lambda: organiser.post("/events/%d/close" % a, {"csrf": "0" * 64}))
    expect("an organiser's action without a CSRF token", 403,
           lambda: organiser.post("/events/%d/close" % a, {}))
    expect("a login without the login page's cookie", 403, lambda: harness.Client(portal).post(
        "/login", {"csrf": "0" * 64, "name": "Organiser", "password": "organiser password"}))
    expect("a judge's decision with the organiser's CSRF token", 403, lambda: j1.post(
        "/judge/handins/1/decide", {"csrf": organiser.session_csrf(), "line": "photo 35",
                                    "points": "0", "reason": "x"}))
    # Judges and events.
    handin = int(re.search(r"<td>(\d+)</td><td>[^<]*</td><td>\d+</td>",
                           page.text).group(1))
    alpha_id = re.search(r'/pilots/(\d+)">alpha<', organiser.get("/events/%d" % a).text)
    alpha_id = re.search(r'/judge/pilots/(\d+)">alpha<',
                         organiser.get("/events/%d" % a).text).group(1)
    expect("a judge deciding on an event they do not judge", 403, lambda: j2.post(
        "/judge/handins/%d/decide" % handin, {"csrf": j2.session_csrf(), "line": "photo 35",
                                              "points": "0", "reason": "x", "pilot": alpha_id}),
           "you do not judge this event")
    expect("a judge reading a pilot of another event", 403,
           lambda: j2.get("/judge/pilots/%s" % alpha_id))
    expect("a judge publishing", 403,
           lambda: j1.post("/events/%d/close" % a, {"csrf": j1.session_csrf()}))
    expect("a judge adding a judge", 403, lambda: j1.post(
        "/events/%d/judges" % a, {"csrf": j1.session_csrf(), "name": "J1"}))
    expect("a judge adding pilots", 403, lambda: j1.post(
        "/events/%d/pilots" % a, {"csrf": j1.session_csrf(), "pilots": "mallory"}))
    expect("the public deciding", 403, lambda: harness.Client(portal).post(
        "/judge/handins/%d/decide" % handin, {"csrf": "", "line": "photo 35", "points": "0",
                                              "reason": "x"}))
    # Fields.
    expect("a decision with points that are no number", 422, lambda: j1.post(
        "/judge/handins/%d/decide" % handin, {"csrf": j1.session_csrf(), "line": "photo 35",
                                              "points": "1e3", "reason": "x",
                                              "pilot": alpha_id}), "points")
    expect("a decision on SQL", 422, lambda: j1.post(
        "/judge/handins/%d/decide" % handin, {"csrf": j1.session_csrf(),
                                              "line": "'; DROP TABLE decision;--",
                                              "points": "0", "reason": "x", "pilot": alpha_id}),
           "line")
    expect("a decision whose pilot is no number", 422, lambda: j1.post(
        "/judge/handins/%d/decide" % handin, {"csrf": j1.session_csrf(), "line": "photo 35",
                                              "points": "0", "reason": "x",
                                              "pilot": "1; DROP TABLE pilot"}), "pilot")
    alpha_id = re.search(r'/judge/pilots/(\d+)">alpha<',
                         organiser.get("/events/%d" % a).text).group(1)
    expect("a new link without its confirmation", 422, lambda: organiser.post(
        "/pilots/%s/link" % alpha_id, {"csrf": organiser.session_csrf()}), "confirm")
    check(hand_in_page("alpha")[1].status == 200, "alpha's link stopped without confirmation")
    expect("a pilot's name with a control character", 422, lambda: organiser.post(
        "/events/%d/pilots" % a, {"csrf": organiser.session_csrf(), "pilots": "a\x01b"}), "name")
    expect("a pilot's name that is no UTF-8", 422, lambda: organiser.request(
        "POST", "/events/%d/pilots" % a,
        b"csrf=" + organiser.session_csrf().encode() + b"&pilots=%FF%FE",
        {"Content-Type": "application/x-www-form-urlencoded"}), "name")
    expect("a judge's name that is no UTF-8", 422, lambda: organiser.request(
        "POST", "/events/%d/judges" % a,
        b"csrf=" + organiser.session_csrf().encode() + b"&name=%FF%FE",
        {"Content-Type": "application/x-www-form-urlencoded"}), "account")

    def login_as(name):
        visitor = harness.Client(portal)
        form = visitor.get("/login")
        return visitor.request("POST", "/login", b"csrf=" + visitor.csrf(form).encode() +
                               b"&name=" + name + b"&password=whatever%20it%20is",
                               {"Content-Type": "application/x-www-form-urlencoded"})
    expect("a login name that is no UTF-8", 422, lambda: login_as(b"%FF%FE"), "wrong name")
    # cpp-httplib takes no urlencoded form past 8 KiB.
    expect("a login form of 60 KiB", 413, lambda: login_as(b"x" * 60000), "too large")
    expect("times that are no times", 422, lambda: organiser.post(
        "/events/%d/times" % a, {"csrf": organiser.session_csrf(), "opens": "yesterday",
                                 "closes": "2026-01-01T00:00", "deadline": "2026-01-01T00:00"}),
           "opens")
    expect("an unknown page", 404, lambda: harness.Client(portal).get("/events/99999999"))
    expect("an id too long for a number", 404,
           lambda: harness.Client(portal).get("/pilots/" + "9" * 40))

    # SQL and HTML in every text field: kept as text, shown escaped.
    decided = j1.post("/judge/handins/%d/decide" % handin, {
        "csrf": j1.session_csrf(), "line": "photo 35", "points": "0", "reason": HOSTILE,
        "pilot": alpha_id})
    check(decided.status == 303, "a hostile reason is a reason: %d %s" % (decided.status,
                                                                         decided.text[:300]))
    season = organiser.post("/seasons", {"csrf": organiser.session_csrf(), "title": HOSTILE,
                                         "rule": "sum", "best": ""})
    check(season.status == 303, "a hostile season: %d" % season.status)
    expect("a season's event that is no number", 422, lambda: organiser.post(
        season.header("Location") + "/events", {"csrf": organiser.session_csrf(),
                                                "event": "1 OR 1=1"}), "event")
    delta_client, delta_page = hand_in_page("delta")
    protest = delta_client.post("/p/%s/protest" % links["delta"], {
        "csrf": delta_client.csrf(delta_page), "line": "photo 35", "text": HOSTILE})
    check(protest.status == 303, "a hostile protest: %d %s" % (protest.status, protest.text[:300]))
    delta_id = re.search(r'/judge/pilots/(\d+)">delta<',
                         organiser.get("/events/%d" % c).text).group(1)
    judge_page = j1.get("/judge/pilots/" + delta_id)
    protest_id = re.search(r"/judge/protests/(\d+)/answer", judge_page.text).group(1)
    answered = j1.post("/judge/protests/%s/answer" % protest_id, {
        "csrf": j1.session_csrf(), "answer": HOSTILE, "points": "", "pilot": delta_id})
    check(answered.status == 303, "a hostile answer: %d" % answered.status)
    pages = {
        "the home page": organiser.get("/"),
        "the event": organiser.get("/events/%d" % a),
        "the public event": harness.Client(portal).get("/events/%d" % a),
        "the accounts": organiser.get("/accounts"),
        "the judge's page": j1.get("/judge/pilots/" + alpha_id),
        "the hostile pilot's page": harness.Client(portal).get("/p/" + links[hostile_pilot]),
        "the protested event": organiser.get("/events/%d" % c),
        "the protesting pilot's page": harness.Client(portal).get("/p/" + links["delta"]),
        "the season": organiser.get(season.header("Location")),
    }
    for name, shown in pages.items():
        check(shown.status == 200, "%s: %d" % (name, shown.status))
        check("<script>alert" not in shown.text, "%s shows a script" % name)
        check(ESCAPED in shown.text, "%s does not show the text escaped: %s" % (name, re.findall(r"[^\n]*alert[^\n]*", shown.text)[:3]))
    # A path in a file name is only a name.
    evil = "../../../../../../tmp/navtrak-portal-evil-%d.kml" % os.getpid()
    before = state()[1]
    sent = upload(read["alpha"], filename=evil)
    check(sent.status == 303, "a document with a path for a name is a document: %d" % sent.status)
    check(not os.path.exists("/tmp/navtrak-portal-evil-%d.kml" % os.getpid()), "a file at the path")
    check(state()[1] == before, "a file in the portal's folder")

    # Logins: limited per account; logout ends the session on the server.
    for _ in range(5):
        wrong = harness.Client(portal)
        form = wrong.get("/login")
        answer = wrong.post("/login", {"csrf": wrong.csrf(form), "name": "J2",
                                       "password": "not the password"})
        check(answer.status == 422, "a wrong password: %d" % answer.status)
    late = harness.Client(portal)
    form = late.get("/login")
    check(late.post("/login", {"csrf": late.csrf(form), "name": "J2",
                               "password": "j2 password!"}).status == 429,
          "the account waits after five failures")
    session = dict(j1.cookies)
    harness.post_action(j1, "/logout")
    replay = harness.Client(portal)
    replay.cookies = session
    check(replay.get("/judge/pilots/" + alpha_id).status == 403,
          "a session is over on the server after logout")

    # Every response carries the policy; the log holds no secret.
    for path in ["/", "/static/portal.css", "/nothing", "/events/%d/results.csv" % a]:
        response = organiser.get(path)
        check("script-src 'self'" in (response.header("Content-Security-Policy") or ""),
              "no policy on " + path)
    log = portal.log_text()
    for name, token in links.items():
        check(token not in log, "the link of %s in the log" % name)
    for secret in ["organiser password", "j1 password!", "j2 password!", password]:
        check(secret not in log, "a password in the log")
    for value in list(organiser.cookies.values()) + list(session.values()):
        check(value not in log, "a cookie in the log")
    print("refused as expected: %d requests" % len(refused))


harness.run(main)
