#!/usr/bin/python3
"""The web view in a real browser: Debian's chromium, headless, driven through
chromedriver by Selenium, against a program on a demo folder with the
simulated game server, over loopback.

  browser_test.py SCENARIO PROGRAM DEMO_SETUP WORK_FOLDER

SCENARIO is one of SCENARIOS below: "service" runs the windowless
vardomir-service (no DISPLAY, --manual, --web on a free port) and steers the
server from two pages; "windows" runs the graphical vardomir on Qt's offscreen
platform and checks that it serves the page too. The program must print
"Web view: http://ADDRESS:PORT/?token=..." on standard error. Exits 77
(skipped) when chromium, chromedriver or Selenium is missing.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)

# Upper bound of every wait: a deadline against a hang on a loaded machine,
# not a timing check. The first launch alone waits ten seconds for the game.
DEADLINE = 90

DEMO_PLAYERS = {"Ostrelk", "Zef", "Kasia", "Bartek", "Marta", "Wojtek", "Ola", "Piotr"}


# ---- helpers ---------------------------------------------------------------

def wait(what, predicate, timeout=DEADLINE):
    """predicate() until it gives something true; elements replaced by the
    page meanwhile count as not yet."""
    waiter = WebDriverWait(None, timeout, poll_frequency=0.1,
                           ignored_exceptions=(NoSuchElementException, StaleElementReferenceException))
    return waiter.until(lambda _: predicate(), "timed out waiting for " + what)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1100,1400", "--user-data-dir=" + profile):
        options.add_argument(flag)
    # The network events, for the status of a page the browser opened.
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def open_page(driver, url):
    """Opens url in the browser; the HTTP status of that document as the
    browser received it."""
    driver.get_log("performance")  # what came before
    driver.get(url)
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.responseReceived" and message["params"]["response"]["url"] == url:
            return message["params"]["response"]["status"]
    raise AssertionError("the browser got no answer for " + url)


def status_of(url):
    try:
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(url, timeout=10) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def control(driver, name):
    return driver.find_element(By.CSS_SELECTOR, '[data-control="%s"]' % name)


def log_lines(driver):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, '[data-control="Form1.log"] .line')]


def player_rows(driver):
    rows = []
    for table in ("grid-tabelkaigi", "grid-tabelkaconsp"):
        for tr in driver.find_elements(By.CSS_SELECTOR, "#%s tr.player" % table):
            rows.append((tr, [td.text for td in tr.find_elements(By.TAG_NAME, "td")]))
    return rows


def player_names(driver):
    return [cells[1] for _, cells in player_rows(driver)]


def row_menu_follows_the_engine(driver):
    """The row menu opens as the windows' does: greyed out on an empty row,
    where the engine disables its entries, and usable on a player's row."""
    def menu_of(row):
        row.click()
        menu = wait("the row menu", lambda: driver.find_elements(By.ID, "rowmenu"))[0]
        entries = [(e.text, e.is_enabled()) for e in menu.find_elements(By.CSS_SELECTOR, "[data-control]")]
        menu.find_element(By.CSS_SELECTOR, ".cancel").click()
        return entries

    empty = driver.find_elements(By.CSS_SELECTOR, "#grid-tabelkaconsp tbody tr:not(.player)")[-1]
    entries = menu_of(empty)
    assert len(entries) == 4 and not any(enabled for _, enabled in entries), entries
    entries = menu_of(player_rows(driver)[0][0])
    assert len(entries) == 4 and all(enabled for _, enabled in entries), entries


def question_cards(driver, text):
    return [card for card in driver.find_elements(By.CSS_SELECTOR, "#questions .question")
            if text in card.text]


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def sim_pid(folder):
    """The process of the simulated server that runs from folder, or None."""
    try:
        return int(json.loads(read_text(os.path.join(folder, "igi2sim.run")))["pid"])
    except (ValueError, KeyError, TypeError):
        return None


class Demo:
    """A demo PC folder with the simulated server, in a folder of its own
    under work; the browsers' profiles go there too."""

    def __init__(self, demo_setup, work):
        os.makedirs(work, exist_ok=True)
        self.top = tempfile.mkdtemp(prefix="browser-", dir=work)
        self.folder = os.path.join(self.top, "PC")
        self.journal = os.path.join(self.folder, "igi2sim.journal")
        self.drivers = []
        subprocess.run([demo_setup, self.folder], check=True, stdout=subprocess.DEVNULL)

    def configure(self, text):
        with open(os.path.join(self.folder, "vardomir.conf"), "a") as conf:
            conf.write(text)

    def browser(self, name):
        driver = browser(os.path.join(self.top, "profile-" + name))
        self.drivers.append(driver)
        return driver

    def end(self):
        for driver in self.drivers:
            driver.quit()
        # The simulated server runs in a session of its own: it outlives the
        # program that launched it.
        pid = sim_pid(self.folder)
        if pid:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        shutil.rmtree(self.top, ignore_errors=True)


class Program:
    """The program under test in the demo folder, with no display, its
    standard error read on."""

    def __init__(self, argv, folder):
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.lines = []
        self.process = subprocess.Popen(argv, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def url(self):
        """The web view's address with the token, and the token."""
        def found():
            for line in list(self.lines):
                match = re.match(r"^Web view: (http://\S+/\?token=(\S+))$", line)
                if match:
                    return match.group(1), match.group(2)
            if self.process.poll() is not None:
                raise AssertionError("the program ended: " + "\n".join(self.lines))
            return None
        return wait("the web view's line", found)

    def end(self):
        """A service stop; killed when it does not end."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def log_in(driver, url, base, token):
    """Opens the token's address; the page ends up at / with a live link."""
    open_page(driver, url)
    wait("the page at /", lambda: driver.current_url == base + "/")
    assert token not in driver.current_url
    wait("the connection", lambda: driver.find_element(By.ID, "link").text == "connected")
    wait("the main window's caption", lambda: driver.find_element(By.ID, "title").text == "Vardomir By Ostrelk")


# ---- scenarios --------------------------------------------------------------

def service_scenario(program, demo):
    """vardomir-service without a display, started with --manual: two pages
    run the server, kick, announce and answer the restart question."""
    demo.configure("PanelPort=0\n")
    port = free_port()
    running = Program([program, "--manual", "--web", "127.0.0.1:%d" % port], demo.folder)
    try:
        url, token = running.url()
        base = url.split("/?")[0]
        assert base == "http://127.0.0.1:%d" % port, url

        # A wrong token, in the browser: 401, no page (chromium shows its
        # own error page for an empty answer) and no cookie.
        first = demo.browser("1")
        wrong = base + "/?token=" + ("0" if token[0] != "0" else "1") * len(token)
        assert open_page(first, wrong) == 401
        assert not first.find_elements(By.ID, "link") and "app.js" not in first.page_source
        assert not first.get_cookies()

        # Without a display the service runs the game on an Xvfb of its own
        # (or, with none installed, says a Windows game cannot be launched).
        assert any("DISPLAY is not set" in line for line in running.lines), running.lines

        # The token's address logs in. --manual: nothing runs yet.
        log_in(first, url, base, token)
        run = control(first, "Form1.Button1")
        assert run.text == "Run the Server", run.text
        assert not player_rows(first)
        assert sim_pid(demo.folder) is None

        # Run the Server: after the launch, the first poll fills the tables.
        run.click()
        names = wait("the simulated players", lambda: player_names(first))
        assert DEMO_PLAYERS & set(names), names
        row_menu_follows_the_engine(first)

        # A second page, a browser session with a cookie of its own.
        second = demo.browser("2")
        log_in(second, url, base, token)
        cookie = {c["name"]: c["value"] for c in first.get_cookies()}
        assert cookie and cookie != {c["name"]: c["value"] for c in second.get_cookies()}
        wait("the second page's players", lambda: player_names(second))

        # A kick from the first page's row menu reaches the simulator; the
        # second page sees the player go.
        player_rows(first)[0][0].click()
        menu = wait("the row menu", lambda: first.find_elements(By.ID, "rowmenu"))[0]
        # The menu acts on the player its head names (the row may have
        # changed since it was read).
        head = re.match(r"^(.+) \[(\d+)\] ", menu.find_element(By.CLASS_NAME, "rowmenu-head").text)
        assert head, menu.text
        name, player_id = head.group(1), head.group(2)
        kick = menu.find_element(By.CSS_SELECTOR, '[data-control="Form1.Wykop1"]')
        assert kick.text.startswith("Kick"), kick.text
        kick.click()
        wait("the kick in the simulator's journal", lambda: re.search(r"sv kick %s(?!\d)" % player_id, read_text(demo.journal)))
        expected = "Kicks a player by ID: " + player_id
        for driver in (first, second):
            wait("the kick in the event log", lambda: any(line.endswith(expected) for line in log_lines(driver)))
        wait("the kicked player gone from the second page", lambda: name not in player_names(second))

        # An announcement from the page reaches the simulator.
        control(first, "Form1.Edit1").send_keys("hello from the web")
        control(first, "Form1.Button3").click()
        wait("the announcement in the simulator's journal", lambda: "hello from the web" in read_text(demo.journal))
        wait("the announcement in the second page's records",
             lambda: "hello from the web" in control(second, "Form1.records").text)
        first.save_screenshot(os.path.join(os.path.dirname(demo.top), "web-view.png"))

        # Run the Server again: the restart question opens in both pages; Yes
        # in the first closes it in the second and restarts the server.
        old_server = sim_pid(demo.folder)
        assert old_server
        control(first, "Form1.Button1").click()
        restart = "Are you sure to restart server ?"
        card = wait("the restart question", lambda: question_cards(first, restart))[0]
        wait("the restart question in the second page", lambda: question_cards(second, restart))
        yes = [b for b in card.find_elements(By.TAG_NAME, "button") if b.text == "Yes"]
        assert len(yes) == 1, card.text
        yes[0].click()
        for driver in (first, second):
            wait("the question closed", lambda: not question_cards(driver, restart))
        wait("the button after the restart",
             lambda: control(second, "Form1.Button1").text.split() == ["Restart", "server"])
        wait("a new simulated server", lambda: sim_pid(demo.folder) not in (None, old_server))
    finally:
        running.end()
    print("ok: the service without a display ran the server from a page, showed its players, kicked from the row"
          " menu and announced; a second page saw the kick and the restart question close; a wrong token got 401")


def windows_scenario(program, demo):
    """The graphical vardomir serves the page of its engine too."""
    demo.configure("WebListen=127.0.0.1:0\nPanelPort=0\n")
    running = Program([program], demo.folder)
    try:
        url, token = running.url()
        base = url.split("/?")[0]
        assert status_of(base + "/")[0] == 401
        page = demo.browser("1")
        log_in(page, url, base, token)
        assert control(page, "Form1.Button1").text == "Run the Server"
    finally:
        running.end()
    print("ok: the graphical program served its page behind the token")


SCENARIOS = {
    "service": service_scenario,
    "windows": windows_scenario,
}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in SCENARIOS:
        print(__doc__, file=sys.stderr)
        return 2
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP
    program, demo_setup, work = (os.path.abspath(a) for a in sys.argv[2:5])
    demo = Demo(demo_setup, work)
    try:
        SCENARIOS[sys.argv[1]](program, demo)
    finally:
        demo.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
