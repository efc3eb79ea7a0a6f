#!/usr/bin/python3
"""Takes the README's picture of the map (web/map.png) from the real page:
the sample disk opened in headless Chromium, a record of SUBMUS pointed at.
Run by hand when the map's look changes; the picture is committed.

Usage: tests/web/map_picture.py WEB_DIR [OUTPUT]
WEB_DIR holds d88cut.html and sample.d88 (build-web/web); OUTPUT is
web/map.png unless given.
"""
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

web = os.path.abspath(sys.argv[1])
output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "web", "map.png")

options = webdriver.ChromeOptions()
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--lang=en-US"):
    options.add_argument(arg)
driver = webdriver.Chrome(options=options)
# Tall enough for the whole section: a screenshot holds what is in view.
driver.set_window_size(900, 2400)
js = driver.execute_script


def wait(condition, what):
    deadline = time.time() + 30
    while not condition():
        if time.time() > deadline:
            sys.exit("no " + what + " within 30 s")
        time.sleep(0.05)


try:
    driver.get("file://" + os.path.join(web, "d88cut.html"))
    wait(lambda: js("return document.documentElement.hasAttribute('data-ready')"), "ready page")
    driver.find_element(By.ID, "image").send_keys(os.path.join(web, "sample.d88"))
    wait(lambda: js("return !!document.querySelector('#map .cell')"
                    " && !document.documentElement.hasAttribute('data-busy')"), "map")
    cell = driver.find_element(By.CSS_SELECTOR, '#map .cell[data-cut="SUBMUS"]')
    ActionChains(driver).move_to_element(cell).perform()
    wait(lambda: js("return !document.getElementById('cell-details').hidden"), "details of the cell")
    driver.find_element(By.ID, "map-section").screenshot(os.path.abspath(output))
finally:
    driver.quit()
print("wrote", os.path.abspath(output))
