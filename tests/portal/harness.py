"""What the portal's script tests share: a real navtrak-portal on loopback
(on SQLite, or on a PostgreSQL server of the test's own), a small HTTP
client that keeps its cookies and fills the forms' CSRF tokens as a browser
does, the sample rally's documents flown by navtrak-fly, and a deadline
after which a test stops by itself.

Every process a test starts dies with it: the portal is started with a
parent-death signal, and the PostgreSQL helper stops its server when its
standard input closes.

Every wait asks for what it waits for, again and again, within a bound
(WAIT) far above what a loaded machine of two cores takes under the
sanitizers; a test that passes never sleeps its bound out, and a test that
hangs stops at its deadline.
"""

import argparse
import atexit
import ctypes
import http.client
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FLIGHTS = {
    "alpha": os.path.join(ROOT, "flights", "rally.flight"),
    "bravo": os.path.join(ROOT, "tests", "portal", "flights", "rally-bravo.flight"),
    "charlie": os.path.join(ROOT, "tests", "portal", "flights", "rally-charlie.flight"),
}
# What flights/rally-task.toml gives each of them.
TOTALS = {"alpha": 439, "bravo": 434, "charlie": 534}
TASK = os.path.join(ROOT, "flights", "rally-task.toml")
ROUTE = os.path.join(ROOT, "flights", "rally-route.kml")

# The bound of a single wait (a page, a process's start or stop), and of a
# single request, in seconds.
WAIT = 300
# The bound of a whole test, with its start; ctest's timeout is above it, so
# that the test itself reports what it was waiting for.
DEADLINE = 1200

_cleanups = []


def _cleanup():
    while _cleanups:
        try:
            _cleanups.pop()()
        except Exception:  # noqa: BLE001 - the rest is cleaned up anyway
            pass


atexit.register(_cleanup)


class Timeout(Exception):
    pass


def deadline(seconds=DEADLINE):
    """Ends the test with Timeout after seconds, whatever it is waiting for."""

    def expired(signum, frame):
        raise Timeout("the test took more than %d s" % seconds)

    signal.signal(signal.SIGALRM, expired)
    signal.alarm(seconds)


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--portal", required=True, help="the built navtrak-portal")
    parser.add_argument("--fly", required=True, help="the built navtrak-fly")
    parser.add_argument("--judge", help="the built navtrak-judge")
    parser.add_argument("--postgres", help="the built portal_test_postgres")
    parser.add_argument("--backend", choices=["sqlite", "postgresql"], default="sqlite")
    parser.add_argument("--screens", help="a folder for the pages' screenshots")
    args = parser.parse_args()
    for name in ["portal", "fly", "judge", "postgres", "screens"]:
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def temporary_folder(prefix):
    folder = tempfile.mkdtemp(prefix=prefix)
    _cleanups.append(lambda: shutil.rmtree(folder, ignore_errors=True))
    return folder


def _die_with_parent():
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Lines:
    """The lines a process writes on its standard output, read by a thread
    of their own, so that a wait for one has a bound."""

    def __init__(self, process):
        self.process = process
        self.queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.queue.put(line)
        self.queue.put(None)

    def next(self, what, bound=WAIT):
        """The next line, waited for within bound; an error naming what was
        awaited when the process ends or the bound passes first."""
        try:
            line = self.queue.get(timeout=bound)
        except queue.Empty:
            raise Timeout("%s: nothing within %d s" % (what, bound)) from None
        if line is None:
            raise RuntimeError("%s: the process ended (exit %s)" % (what, self.process.wait()))
        return line


def flown(fly, folder):
    """The three sample documents, flown by navtrak-fly into folder."""
    documents = {}
    for pilot, flight in FLIGHTS.items():
        out = os.path.join(folder, pilot)
        subprocess.run([fly, "-o", out, flight], check=True, stdout=subprocess.DEVNULL,
                       timeout=WAIT)
        documents[pilot] = os.path.join(out, "RallyeAerien.kml")
    return documents


class Postgres:
    """The test's own PostgreSQL server, through portal_test_postgres."""

    def __init__(self, tool):
        self.process = subprocess.Popen([tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        _cleanups.append(self.stop)
        # The tool waits for the server within its own bound, and says why
        # it failed on its standard error.
        self.url = Lines(self.process).next("the test's PostgreSQL").strip()
        if not self.url.startswith("postgresql://"):
            raise RuntimeError("the test's PostgreSQL did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def database(args, folder):
    """--db for the backend of args; folder holds the SQLite file."""
    if args.backend == "sqlite":
        return "sqlite:" + os.path.join(folder, "portal.db")
    return Postgres(args.postgres).url


class Portal:
    """A navtrak-portal process on 127.0.0.1 and a free port."""

    def __init__(self, binary, db, data, extra=()):
        self.binary, self.db, self.data, self.extra = binary, db, data, list(extra)
        self.log = os.path.join(data + "-log")
        self.process = None
        self.port = None
        _cleanups.append(self.stop)

    def command(self, *args):
        return [self.binary, *args, "--db", self.db, "--data", self.data]

    def add_organiser(self, name):
        out = subprocess.run(self.command("add-organiser", name), check=True,
                             capture_output=True, text=True, timeout=WAIT).stdout
        return re.search(r"one-time password (\S+)", out).group(1)

    def start(self, listen="127.0.0.1:0", preexec=None):
        """Starts the portal and waits for its line "listening on": it has
        bound its port (the kernel's choice, port 0, so that no other
        process can take it meanwhile) and scored what a crash left."""
        log = open(self.log, "a")

        def prepare():
            _die_with_parent()
            if preexec:
                preexec()

        self.process = subprocess.Popen(
            self.command(*self.extra, "--listen", listen), stdout=subprocess.PIPE,
            stderr=log, text=True, preexec_fn=prepare)
        log.close()
        lines = Lines(self.process)
        while True:
            try:
                line = lines.next("navtrak-portal's start")
            except RuntimeError as e:
                raise RuntimeError("%s:\n%s" % (e, self.log_text()))
            match = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                self.process = None
                raise RuntimeError("navtrak-portal did not stop on SIGTERM")
        self.process = None

    def kill9(self):
        self.process.kill()
        self.process.wait()
        self.process = None

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


def multipart(fields, files):
    """A multipart/form-data body: fields {name: text}, files {name: (filename, bytes)}."""
    boundary = "navtrak-%d" % time.monotonic_ns()
    parts = []
    for name, value in fields.items():
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n" %
                      (boundary, name)).encode() + value.encode() + b"\r\n")
    for name, (filename, data) in files.items():
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n" %
                      (boundary, name, filename)).encode() + data + b"\r\n")
    parts.append(("--%s--\r\n" % boundary).encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


class Client:
    """A browser's HTTP side: cookies kept, each form's CSRF token taken from
    the page that holds the form."""

    def __init__(self, portal):
        self.portal = portal
        self.cookies = {}

    def request(self, method, path, body=None, headers=None, timeout=WAIT):
        connection = http.client.HTTPConnection("127.0.0.1", self.portal.port, timeout=timeout)
        headers = dict(headers or {})
        if self.cookies:
            headers["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            result = Response(response.status, response.getheaders(), response.read())
        finally:
            connection.close()
        for key, value in result.headers:
            if key.lower() == "set-cookie":
                name, rest = value.split("=", 1)
                token = rest.split(";", 1)[0]
                if "Max-Age=0" in value or not token:
                    self.cookies.pop(name, None)
                else:
                    self.cookies[name] = token
        return result

    def get(self, path):
        return self.request("GET", path)

    def post(self, path, fields):
        body = urllib.parse.urlencode(fields).encode()
        return self.request("POST", path, body,
                            {"Content-Type": "application/x-www-form-urlencoded"})

    def upload(self, path, fields, files):
        body, kind = multipart(fields, files)
        return self.request("POST", path, body, {"Content-Type": kind})

    @staticmethod
    def csrf(page, name="csrf"):
        match = re.search(r'name="%s" value="([^"]+)"' % name, page.text)
        return match.group(1) if match else ""

    def login(self, name, password, fresh=None):
        page = self.get("/login")
        done = self.post("/login", {"csrf": self.csrf(page), "name": name,
                                    "password": password})
        if done.status != 303:
            raise AssertionError("login of %s: %d %s" % (name, done.status, done.text[:300]))
        if fresh:
            account = self.get("/account")
            changed = self.post("/account/password", {
                "csrf": self.csrf(account), "current": password, "password": fresh,
                "again": fresh})
            if changed.status != 303:
                raise AssertionError("password of %s: %d" % (name, changed.status))
        return self

    def session_csrf(self):
        return self.csrf(self.get("/account"))


def utc(seconds_from_now):
    """A datetime-local value, in UTC, seconds from now."""
    return time.strftime("%Y-%m-%dT%H:%M", time.gmtime(time.time() + seconds_from_now))


def create_event(organiser, title="", opens=-3600, closes=86400, deadline_s=2 * 86400):
    """The sample rally as an organiser makes it; its id."""
    with open(TASK, "rb") as f:
        task = f.read()
    with open(ROUTE, "rb") as f:
        route = f.read()
    page = organiser.get("/events/new")
    made = organiser.upload("/events/new", {
        "csrf": organiser.csrf(page), "title": title, "lang": "fr", "opens": utc(opens),
        "closes": utc(closes), "deadline": utc(deadline_s)},
        {"task": ("rally-task.toml", task), "route": ("rally-route.kml", route)})
    if made.status != 303:
        raise AssertionError("new event: %d %s" % (made.status, made.text[:500]))
    return int(made.header("Location").rsplit("/", 1)[1])


def add_pilots(organiser, event, lines):
    """Adds the pilots; their links' tokens by name."""
    csrf = organiser.session_csrf()
    # As the page sends it: multipart, which takes a list of any length.
    page = organiser.upload("/events/%d/pilots" % event,
                            {"csrf": csrf, "pilots": "\n".join(lines)}, {})
    if page.status != 200:
        raise AssertionError("pilots: %d %s" % (page.status, re.findall(r'id="message">([^<]*)', page.text)))
    links = re.findall(r'<td class="pilot">([^<]*)</td><td><a class="link" href="/p/([^"]+)"',
                       page.text)
    return {name: token for name, token in links}


def post_action(client, path):
    return client.post(path, {"csrf": client.session_csrf()})


def hand_in(portal, token, data, filename="RallyeAerien.kml"):
    pilot = Client(portal)
    page = pilot.get("/p/" + token)
    return pilot.upload("/p/%s/handin" % token, {"csrf": pilot.csrf(page)},
                        {"document": (filename, data)})


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def run(main):
    """Runs main, prints its verdict, exits 0 only when it passed."""
    try:
        main()
    except Exception as e:  # noqa: BLE001 - every failure is the test's verdict
        import traceback
        traceback.print_exc()
        print("FAILED: %s" % e)
        _cleanup()
        sys.exit(1)
    _cleanup()
    print("passed")
