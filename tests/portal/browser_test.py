"""The whole event in a real headless Chromium against a real navtrak-portal:
the organiser logs in and makes the sample rally from its route and task,
three pilots hand in documents flown by navtrak-fly, the ranking shows them
in order, a judge overrules a photo and the ranking changes (on the live
page too, by itself), a pilot protests and the judge answers, the organiser
makes the results final and the public page says so, and navtrak-judge
--decisions gives the bundle's totals again.

    browser_test.py --portal P --fly F --judge J [--postgres T --backend postgresql]
                    [--screens DIR]
"""

import io
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.remote.file_detector import UselessFileDetector  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

args = harness.arguments(__doc__)
harness.deadline()

# A judge's note with markup, quotes and an ampersand.
NOTE = "free line: <b>bold</b> & \"quoted\" 'note'"


def chromedriver():
    """A ChromeDriver of the test's own, on the port it chose itself (port 0):
    a port picked free beforehand, as Selenium's Service does, can be taken
    by another process before the driver binds it. Its URL."""
    process = subprocess.Popen(["/usr/bin/chromedriver", "--port=0"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True,
                               preexec_fn=harness._die_with_parent)

    def stop():
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=harness.WAIT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    harness._cleanups.append(stop)
    lines = harness.Lines(process)
    while True:
        line = lines.next("ChromeDriver's start")
        match = re.search(r"started successfully on port (\d+)", line)
        if match:
            return "http://127.0.0.1:%s" % match.group(1)


def browser():
    """A headless Chromium. Its start is tried again twice: on a loaded
    machine, ChromeDriver may give up on a Chromium that starts slowly."""
    url = chromedriver()
    for attempt in range(3):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless=new", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,1000"]:
            options.add_argument(flag)
        # Chromium refuses to start as root without it; a user's never needs it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_argument("--user-data-dir=" + harness.temporary_folder("navtrak-chromium-"))
        try:
            driver = webdriver.Remote(command_executor=url, options=options)
            break
        except WebDriverException as e:
            if attempt == 2:
                raise
            print("Chromium did not start (%s); once more" % e.msg, file=sys.stderr)
    # The files a form takes are on this machine: their paths go to the
    # driver as they are, not uploaded as to a remote grid.
    driver.file_detector = UselessFileDetector()
    driver.set_page_load_timeout(harness.WAIT)
    driver.set_script_timeout(harness.WAIT)
    harness._cleanups.append(driver.quit)
    return driver


class Screens:
    def __init__(self, driver, folder):
        self.driver, self.folder = driver, folder

    def take(self, name):
        if self.folder:
            os.makedirs(self.folder, exist_ok=True)
            # The whole page: as tall as it is, at the window's width.
            height = self.driver.execute_script(
                "return Math.min(document.documentElement.scrollHeight, 2400)")
            self.driver.set_window_size(1280, max(700, height))
            self.driver.save_screenshot(os.path.join(self.folder, "portal-%s.png" % name))
            self.driver.set_window_size(1280, 1000)


def main():
    work = harness.temporary_folder("navtrak-browser-")
    documents = harness.flown(args.fly, os.path.join(work, "flown"))
    portal = harness.Portal(args.portal, harness.database(args, work), os.path.join(work, "data"))
    organiser_password = portal.add_organiser("Organiser")
    portal.start()
    driver = browser()
    # A click starts a new page: an element of the old one may go stale
    # while a wait reads it, and is then looked up again. Every wait asks
    # again and again within harness.WAIT.
    wait = WebDriverWait(driver, harness.WAIT, poll_frequency=0.1,
                         ignored_exceptions=[StaleElementReferenceException, WebDriverException])
    screens = Screens(driver, args.screens)

    def check_rule_shown(line, page):
        """The rule of the line named line (and its number) on the page is
        NOTE as text: the template escaped it."""
        row = wait.until(lambda d: d.find_element(
            By.XPATH, "//table[@id='lines']//tr[td[@class='line' and starts-with(text(), '%s')]]"
            % line))
        shown = row.find_element(By.CSS_SELECTOR, "td.rule").text
        harness.check(shown == NOTE, "%s: the rule of %s reads %r" % (page, line, shown))
        harness.check(not row.find_elements(By.CSS_SELECTOR, "td.rule b"),
                      "%s: the rule of %s became markup" % (page, line))

    def press(element):
        """Clicks element and waits for the page it leads to: the old page's
        elements, which a wait could otherwise still find, go first."""
        element.click()

        def gone(d):
            # Chromium says "stale element", or, a moment later, that the
            # node no longer belongs to the document: either way it left.
            try:
                element.is_enabled()
                return False
            except (StaleElementReferenceException, WebDriverException):
                return True

        wait.until(gone)

    def go(path):
        driver.get(portal.url(path))

    def text(element_id):
        return driver.find_element(By.ID, element_id).text

    def login(name, password, fresh):
        go("/login")
        driver.find_element(By.ID, "name").send_keys(name)
        driver.find_element(By.ID, "password").send_keys(password)
        press(driver.find_element(By.ID, "submit"))
        # Logged in once the page after the form shows the way out.
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "form[action='/logout']"))
        if fresh:
            wait.until(lambda d: d.find_elements(By.ID, "must-change"))
            driver.find_element(By.ID, "current").send_keys(password)
            driver.find_element(By.ID, "new").send_keys(fresh)
            driver.find_element(By.ID, "again").send_keys(fresh)
            press(driver.find_element(By.ID, "change"))
            wait.until(lambda d: d.current_url == portal.url("/"))

    def logout():
        press(driver.find_element(By.CSS_SELECTOR, "form[action='/logout'] button"))
        wait.until(lambda d: d.find_elements(By.LINK_TEXT, "Log in"))

    def ranking():
        """The ranking table as (pilot, total) in its order."""
        rows = driver.find_elements(By.CSS_SELECTOR, "#ranking tbody tr")
        return [(r.find_element(By.CSS_SELECTOR, ".pilot").text,
                 r.find_element(By.CSS_SELECTOR, ".total").text) for r in rows]

    def set_time(element_id, value):
        element = driver.find_element(By.ID, element_id)
        driver.execute_script("arguments[0].value = arguments[1]", element, value)

    # The organiser logs in and makes the sample rally from its route and task.
    login("Organiser", organiser_password, "the organiser's own password")
    go("/accounts")
    driver.find_element(By.ID, "account-name").send_keys("Judge Martin")
    press(driver.find_element(By.ID, "make-account"))
    judge_password = wait.until(lambda d: d.find_element(By.ID, "one-time-password")).text
    go("/events/new")
    driver.find_element(By.ID, "route").send_keys(harness.ROUTE)
    driver.find_element(By.ID, "task").send_keys(harness.TASK)
    set_time("opens", harness.utc(-3600))
    set_time("closes", harness.utc(86400))
    set_time("deadline", harness.utc(2 * 86400))
    screens.take("new-event")
    press(driver.find_element(By.ID, "create"))
    wait.until(lambda d: re.search(r"/events/\d+$", d.current_url)
               and d.find_elements(By.ID, "judge-name"))
    event_path = re.search(r"/events/\d+$", driver.current_url).group(0)
    harness.check(text("title") == "Rallye de démonstration", "the event takes the task's title")
    driver.find_element(By.ID, "judge-name").send_keys("Judge Martin")
    press(driver.find_element(By.ID, "add-judge-button"))
    wait.until(lambda d: "Judge Martin" in d.find_element(By.ID, "judges").text)
    driver.find_element(By.ID, "pilots").send_keys("alpha\nbravo; club\ncharlie")
    press(driver.find_element(By.ID, "add-pilots-button"))
    links = {}
    for row in wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#links tbody tr")):
        links[row.find_element(By.CSS_SELECTOR, ".pilot").text] = \
            row.find_element(By.CSS_SELECTOR, "a.link").get_attribute("href")
    harness.check(sorted(links) == ["alpha", "bravo", "charlie"], "a link for each pilot")
    screens.take("links")
    go(event_path)
    press(driver.find_element(By.ID, "open"))
    wait.until(lambda d: "open: hand-ins taken" in d.find_element(By.ID, "phase").text)
    logout()

    # Three pilots open their links and hand in.
    for pilot in ["alpha", "bravo", "charlie"]:
        driver.get(links[pilot])
        harness.check(driver.find_elements(By.ID, "briefing"), "the pilot is offered the briefing")
        driver.find_element(By.ID, "document").send_keys(documents[pilot])
        press(driver.find_element(By.ID, "send"))
        wait.until(lambda d: d.find_elements(By.ID, "received"))
        harness.check(text("total") == str(harness.TOTALS[pilot]),
                      "%s's provisional score at once: %s" % (pilot, text("total")))
        harness.check(driver.find_elements(By.ID, "map"), "the map of the flight")
        sheet = urllib.request.urlopen(links[pilot] + "/sheet.pdf", timeout=harness.WAIT).read()
        harness.check(sheet.startswith(b"%PDF-"), "the correction sheet")
        if pilot == "alpha":
            screens.take("pilot")

    # The organiser closes the hand-ins: the ranking shows them in order.
    login("Organiser", "the organiser's own password", None)
    go(event_path)
    press(driver.find_element(By.ID, "close"))
    wait.until(lambda d: d.find_elements(By.ID, "publish"))
    harness.check(ranking() == [("bravo", "434"), ("alpha", "439"), ("charlie", "534")],
                  "the ranking in order: %s" % ranking())
    screens.take("event")
    logout()

    # A live page on a debriefing screen, in a tab of its own.
    ranking_tab = driver.current_window_handle
    driver.switch_to.new_window("tab")
    live_tab = driver.current_window_handle
    go(event_path + "/live")
    harness.check([p for p, _ in ranking()] == ["bravo", "alpha", "charlie"], "the live ranking")
    screens.take("live")
    driver.switch_to.window(ranking_tab)

    # A judge overrules alpha's photo 35 with a reason; the ranking changes.
    login("Judge Martin", judge_password, "the judge's own password")
    go(event_path)
    press(driver.find_element(By.LINK_TEXT, "alpha"))
    row = wait.until(lambda d: d.find_element(
        By.XPATH, "//table[@id='lines']//tr[td[@class='line' and text()='photo 35']]"))
    harness.check(row.find_element(By.CSS_SELECTOR, "td.points").text == "15", "photo 35: 15")
    # Each line's rule, with its numbers, as the correction sheet words it.
    rule = row.find_element(By.CSS_SELECTOR, "td.rule").text
    harness.check(rule == "photo 35 saisie à 0,70 NM de sa position : 15",
                  "photo 35's rule: %r" % rule)
    points = row.find_element(By.CSS_SELECTOR, "input.points")
    points.clear()
    points.send_keys("0")
    row.find_element(By.CSS_SELECTOR, "input.reason").send_keys(
        "photo 35 seen on the pilot's video")
    press(row.find_element(By.CSS_SELECTOR, "button"))
    wait.until(lambda d: text("total") == "424")
    decisions = text("decisions")
    harness.check("photo 35" in decisions and "15" in decisions and "Judge Martin" in decisions
                  and "photo 35 seen on the pilot's video" in decisions,
                  "the decision records its judge, line, old value and reason: " + decisions)
    screens.take("judge")
    # A free line's rule is the judge's reason: shown as text on the
    # judge's, the pilot's and the published pages, never as markup.
    other = driver.find_element(By.ID, "other")
    other.find_element(By.NAME, "reason").send_keys(NOTE)
    press(other.find_element(By.TAG_NAME, "button"))
    wait.until(lambda d: NOTE in d.find_element(By.ID, "decisions").text)
    check_rule_shown("other", "the judge's page")
    driver.get(links["alpha"])
    check_rule_shown("other", "the pilot's page")
    go(event_path)
    harness.check([p for p, _ in ranking()] == ["alpha", "bravo", "charlie"],
                  "the ranking changed: %s" % ranking())

    # The live page followed by itself.
    driver.switch_to.window(live_tab)
    wait.until(lambda d: [p for p, _ in ranking()] == ["alpha", "bravo", "charlie"])
    driver.switch_to.window(ranking_tab)
    logout()

    # Published; a pilot protests against a line; the judge answers.
    login("Organiser", "the organiser's own password", None)
    go(event_path)
    press(driver.find_element(By.ID, "publish"))
    wait.until(lambda d: "published" in d.find_element(By.ID, "phase").text)
    logout()
    driver.get(links["bravo"])
    select = driver.find_element(By.ID, "protest-line")
    for option in select.find_elements(By.TAG_NAME, "option"):
        if option.get_attribute("value") == "checkpoint TP3":
            option.click()
    driver.find_element(By.ID, "protest-text").send_keys(
        "I answered CP CORRECTE at TP3, <b>not</b> incorrect")
    press(driver.find_element(By.ID, "protest-send"))
    wait.until(lambda d: "not answered yet" in d.find_element(By.ID, "protests").text)
    screens.take("protest")
    login("Judge Martin", "the judge's own password", None)
    go(event_path)
    press(driver.find_element(By.LINK_TEXT, "bravo"))
    form = wait.until(lambda d: d.find_element(By.CSS_SELECTOR, "form.answer-form"))
    form.find_element(By.NAME, "answer").send_keys(
        "The document says CP INCORRECTE at TP3: the line stands.")
    press(form.find_element(By.TAG_NAME, "button"))
    wait.until(lambda d: "Answered by Judge Martin" in d.page_source)
    logout()
    driver.get(links["bravo"])
    harness.check("the line stands" in text("protests"), "the pilot reads the answer")

    # The organiser makes the results final; the public page says so.
    login("Organiser", "the organiser's own password", None)
    go(event_path)
    press(driver.find_element(By.ID, "end-protests"))
    wait.until(lambda d: d.find_elements(By.ID, "finalise"))
    press(driver.find_element(By.ID, "finalise"))
    wait.until(lambda d: "final results" in d.find_element(By.ID, "phase").text)
    logout()
    go(event_path)
    harness.check("final results" in text("phase"), "the public page says final")
    harness.check("(final)" in driver.find_element(By.TAG_NAME, "h2").text
                  or "final" in driver.page_source, "the ranking says final")
    final = ranking()
    harness.check([p for p, _ in final] == ["alpha", "bravo", "charlie"], "the final ranking")
    screens.take("final")
    go(event_path)
    press(driver.find_element(By.LINK_TEXT, "alpha"))
    wait.until(lambda d: d.find_elements(By.ID, "lines"))
    harness.check("photo 35 seen on the pilot's video" in text("lines"),
                  "the published sheet page shows the decision")
    check_rule_shown("other", "the published sheet page")
    screens.take("result")

    # The same bundle, re-scored by navtrak-judge --decisions: the same totals.
    bundle = urllib.request.urlopen(portal.url(event_path + "/bundle.zip"), timeout=harness.WAIT).read()
    offline = tempfile.mkdtemp(dir=work)
    zipfile.ZipFile(io.BytesIO(bundle)).extractall(offline)
    documents_in = sorted(f for f in os.listdir(offline) if f.endswith(".kml")
                          and f != "rally-route.kml")
    command = [args.judge, "task.toml", *documents_in, "-o", "correction"]
    if os.path.exists(os.path.join(offline, "decisions.toml")):
        command += ["--decisions", "decisions.toml"]
    subprocess.run(command, cwd=offline, check=True, timeout=harness.WAIT,
                   stdout=subprocess.DEVNULL)
    for pilot, total in final:
        with open(os.path.join(offline, "correction", pilot + ".json")) as f:
            rescored = json.load(f)["total"]
        harness.check(str(rescored) == total,
                      "navtrak-judge gives %s %s, the portal %s" % (pilot, rescored, total))

    # What the server logged holds no link, password or session.
    log = portal.log_text()
    for token in [links[p].rsplit("/", 1)[1] for p in links]:
        harness.check(token not in log, "a pilot's link in the log")
    for secret in [organiser_password, judge_password, "the organiser's own password",
                   "the judge's own password"]:
        harness.check(secret not in log, "a password in the log")
    for cookie in driver.get_cookies():
        harness.check(cookie["value"] not in log or len(cookie["value"]) < 20,
                      "a cookie in the log")
    harness.check(re.search(r"decision \d+: event \d+ pilot \d+ line \"photo 35\" 15 -> 0", log),
                  "one log line for the decision")


harness.run(main)
