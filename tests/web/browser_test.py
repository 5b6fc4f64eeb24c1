#!/usr/bin/python3
"""The web view in a real browser: Debian's chromium, headless, driven through
chromedriver by Selenium, against the program on a demo folder with the
simulated game server, over loopback.

  browser_test.py PROGRAM DEMO_SETUP WORK_FOLDER

PROGRAM is the graphical vardomir (run on Qt's offscreen platform) or the
windowless service; it must print "Web view: http://ADDRESS:PORT/?token=..."
on standard error. Exits 77 (skipped) when chromium, chromedriver or Selenium
is missing.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)

# Upper bound of every wait: a deadline against a hang, not a timing check.
DEADLINE = 60


def wait_until(what, predicate, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1100,1400", "--user-data-dir=" + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def status_of(url):
    try:
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(url, timeout=10) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


class Program:
    """The program under test in the demo folder, its standard error read on."""

    def __init__(self, program, folder):
        env = dict(os.environ)
        env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("DISPLAY", None)
        self.lines = []
        self.process = subprocess.Popen([program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def url(self):
        def found():
            for line in self.lines:
                match = re.match(r"^Web view: (http://\S+/\?token=(\S+))$", line)
                if match:
                    return match.group(1), match.group(2)
            if self.process.poll() is not None:
                raise AssertionError("the program ended: " + "\n".join(self.lines))
            return None
        return wait_until("the web view's line", found)

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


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


def row_menu_follows_the_engine(driver):
    """The row menu opens as the windows' does: greyed out on an empty row,
    where the engine disables its entries, and usable on a player's row."""
    def menu_of(row):
        row.click()
        menu = wait_until("the row menu", lambda: driver.find_elements(By.ID, "rowmenu"))[0]
        entries = [(e.text, e.is_enabled()) for e in menu.find_elements(By.CSS_SELECTOR, "[data-control]")]
        menu.find_element(By.CSS_SELECTOR, ".cancel").click()
        return entries

    empty = driver.find_elements(By.CSS_SELECTOR, "#grid-tabelkaconsp tbody tr:not(.player)")[-1]
    entries = menu_of(empty)
    assert len(entries) == 4 and not any(enabled for _, enabled in entries), entries
    entries = menu_of(player_rows(driver)[0][0])
    assert len(entries) == 4 and all(enabled for _, enabled in entries), entries


def main():
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP
    program, demo_setup, work = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(work, exist_ok=True)
    top = tempfile.mkdtemp(prefix="browser-", dir=work)
    folder = os.path.join(top, "PC")
    subprocess.run([demo_setup, folder], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "vardomir.conf"), "a") as conf:
        conf.write("WebListen=127.0.0.1:0\nPanelPort=0\n")

    running = Program(program, folder)
    drivers = []
    try:
        url, token = running.url()
        base = url.split("/?")[0]

        # Without the token: 401 and nothing shown.
        status, body = status_of(base + "/?token=" + "0" * len(token))
        assert status == 401 and body == b"", (status, body)
        assert status_of(base + "/")[0] == 401

        first = browser(os.path.join(top, "profile-1"))
        drivers.append(first)
        first.get(url)
        wait_until("the page at /", lambda: first.current_url == base + "/")
        wait_until("the connection", lambda: first.find_element(By.ID, "link").text == "connected")
        assert token not in first.current_url
        wait_until("the main window's caption",
                   lambda: first.find_element(By.ID, "title").text == "Vardomir By Ostrelk")
        run = control(first, "Form1.Button1")
        assert run.text == "Run the Server", run.text
        assert not player_rows(first)

        # Run the Server: within a poll the simulator's players are there.
        run.click()
        rows = wait_until("the simulated players", lambda: player_rows(first))
        demo = {"Ostrelk", "Zef", "Kasia", "Bartek", "Marta", "Wojtek", "Ola", "Piotr"}
        names = [cells[1] for _, cells in rows]
        assert demo & set(names), names
        row_menu_follows_the_engine(first)

        # A second page, then a kick from the first page's row menu.
        second = browser(os.path.join(top, "profile-2"))
        drivers.append(second)
        second.get(url)
        wait_until("the second page", lambda: player_rows(second))
        row, cells = player_rows(first)[0]
        row.click()
        menu = wait_until("the row menu", lambda: first.find_elements(By.ID, "rowmenu"))
        kick = menu[0].find_element(By.CSS_SELECTOR, '[data-control="Form1.Wykop1"]')
        assert kick.text.startswith("Kick"), kick.text
        kick.click()
        expected = "Kicks a player by ID: " + cells[0]
        for driver in (first, second):
            wait_until("the kick in the event log",
                       lambda: any(line.endswith(expected) for line in log_lines(driver)))
        journal = os.path.join(folder, "igi2sim.journal")
        wait_until("the kick in the simulator's journal",
                   lambda: os.path.exists(journal) and "sv kick " + cells[0] in open(journal, errors="replace").read())

        # An announcement from the page reaches the simulator.
        announce = control(first, "Form1.Edit1")
        announce.send_keys("hello from the web")
        control(first, "Form1.Button3").click()
        wait_until("the announcement in the simulator's journal",
                   lambda: "hello from the web" in open(journal, errors="replace").read())
        wait_until("the announcement in the second page's records",
                   lambda: "hello from the web" in control(second, "Form1.records").text)

        first.save_screenshot(os.path.join(work, "web-view.png"))
        print("ok: the page ran the server, showed its players, kicked from the row menu and announced;"
              " a second page saw it; a wrong token got 401")
        return 0
    finally:
        for driver in drivers:
            driver.quit()
        running.end()
        # The simulated server the program started.
        try:
            with open(os.path.join(folder, "igi2sim.run")) as run_file:
                os.kill(int(json.load(run_file)["pid"]), signal.SIGTERM)
        except (OSError, ValueError, KeyError):
            pass
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
