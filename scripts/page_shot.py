#!/usr/bin/python3
"""Saves the web view as a desktop browser shows it: Debian's chromium,
headless, through chromedriver and Selenium, once the page is connected and
shows players.

  page_shot.py URL OUTPUT.png [WIDTH [HEIGHT]] [-- COMMAND...]

URL is the page's address with its token, as the program prints it. The
picture is WIDTH pixels wide (default 1120, the page's widest layout) and
HEIGHT high (default: down to the end of the main window's panel). COMMAND,
when given, runs just before the picture is taken (a screenshot of the
windows, so that both show the same moment).
"""

import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    args, command = sys.argv[1:], []
    if "--" in args:
        command = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    if len(args) not in (2, 3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    url, output = args[0], args[1]
    width = int(args[2]) if len(args) > 2 else 1120
    height = int(args[3]) if len(args) > 3 else None
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    def viewport(h):
        # The page's own area, whatever the browser keeps around it.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": h, "deviceScaleFactor": 1, "mobile": False})

    try:
        viewport(height or 1000)
        driver.get(url)
        wait = WebDriverWait(driver, 60, poll_frequency=0.2)
        wait.until(lambda d: d.find_element(By.ID, "link").text == "connected")
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "tr.player"))
        if height is None:
            viewport(driver.execute_script(
                "return Math.ceil(document.querySelector('.window.main').getBoundingClientRect().bottom"
                " + window.scrollY) + 8"))
        # The layout at the new size, one frame on.
        driver.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
        if command:
            subprocess.run(command, check=True)
        driver.save_screenshot(output)
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
