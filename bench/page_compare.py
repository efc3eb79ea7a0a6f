#!/usr/bin/python3
"""The page against the native programs on the put benchmark's file (the
sample's 2D disk and 63 2HD images, about 81 MB), in headless Chromium.

Usage: bench/page_compare.py NATIVE_BUILD PAGE [RUNS]

NATIVE_BUILD holds d88list, d88cut and bench/make_put_image (a Release
build); PAGE is d88cut.html. Prints the median wall times of:
  - opening d88cut.html until data-ready;
  - the report and the cut of image 0 (d88list --json --plan, then the cut),
    natively and in the page (choosing the disk again), and their ratio;
  - opening the file in the page (reading it into the page, then the same).
Figures only; nothing is asserted about speed.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

native = os.path.abspath(sys.argv[1])
page = os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11

work = tempfile.mkdtemp(prefix="d88-page-bench-")
image = os.path.join(work, "image.d88")
subprocess.run([os.path.join(native, "bench", "make_put_image"), image], check=True)
os.mkdir(os.path.join(work, "page"))
shutil.copy(page, os.path.join(work, "page"))


def native_once():
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    start = time.perf_counter()
    subprocess.run([os.path.join(native, "d88list"), "--json", "--plan", image], cwd=out,
                   stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(native, "d88cut"), image], cwd=out, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


options = webdriver.ChromeOptions()
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu"):
    options.add_argument(arg)
driver = webdriver.Chrome(options=options)
js = driver.execute_script


def wait(condition):
    while not condition():
        time.sleep(0.002)


def idle_after(action):
    count = js("return window.benchIdle")
    start = time.perf_counter()
    action()
    wait(lambda: js("return window.benchIdle") > count)
    return time.perf_counter() - start


ready, opened, page_runs = [], [], []
for _ in range(runs):
    start = time.perf_counter()
    driver.get("file://" + os.path.join(work, "page", os.path.basename(page)))
    wait(lambda: js("return document.documentElement.hasAttribute('data-ready')"))
    ready.append(time.perf_counter() - start)
    js("""window.benchIdle = 0; new MutationObserver(() => {
        if (!document.documentElement.hasAttribute('data-busy')) ++window.benchIdle;
      }).observe(document.documentElement, {attributes: true, attributeFilter: ['data-busy']});""")
    opened.append(idle_after(lambda: driver.find_element(By.ID, "image").send_keys(image)))
    choice = Select(driver.find_element(By.ID, "image-index"))
    idle_after(lambda: choice.select_by_value("1"))
    page_runs.append(idle_after(lambda: choice.select_by_value("0")))
driver.quit()
native_runs = [native_once() for _ in range(runs)]
shutil.rmtree(work, ignore_errors=True)

ms = lambda values: statistics.median(values) * 1000
print(f"file: {os.path.getsize(page)} bytes of d88cut.html; image of 64 disks; {runs} runs each")
print(f"{'opening d88cut.html to data-ready':46} {ms(ready):9.1f} ms")
print(f"{'report and cut, native (d88list + d88cut)':46} {ms(native_runs):9.1f} ms")
print(f"{'report and cut, page (choosing the disk)':46} {ms(page_runs):9.1f} ms")
print(f"{'page / native':46} {ms(page_runs) / ms(native_runs):9.2f}")
print(f"{'opening the file in the page (read, report, cut)':46} {ms(opened):9.1f} ms")
