#!/usr/bin/python3
"""The page against the native programs on the put benchmark's file (the
sample's 2D disk and 63 2HD images, about 81 MB), in headless Chromium.

Usage: bench/page_compare.py NATIVE_BUILD WEB_DIR [RUNS]

NATIVE_BUILD holds d88list, d88cut and bench/make_put_image; WEB_DIR holds
d88cut.html, d88web.js and d88web.wasm. Prints the median wall times of:
  - opening d88cut.html until data-ready;
  - the report (d88list --json --plan --image 0) and the cut of image 0,
    each natively and in the module under Node (a fresh instance for each
    run on an in-memory copy of the file; the page's worker keeps one
    instance for all its runs, so this is the cost without that), and both
    together natively and in the page (choosing the disk again), with the
    ratios;
  - opening the file in the page (reading it into the page, then the same).
The page's figures are its own: from data-busy set to data-busy taken away.
Figures only; nothing is asserted about speed.
"""
import json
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
web = os.path.abspath(sys.argv[2])
page = os.path.join(web, "d88cut.html")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11

work = tempfile.mkdtemp(prefix="d88-page-bench-")
image = os.path.join(work, "image.d88")
subprocess.run([os.path.join(native, "bench", "make_put_image"), image], check=True)
os.mkdir(os.path.join(work, "page"))
shutil.copy(page, os.path.join(work, "page"))


REPORT = ["d88list", "--json", "--plan", "--image", "0"]


def native_once(args):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    start = time.perf_counter()
    subprocess.run([os.path.join(native, args[0])] + args[1:] + [image], cwd=out, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


# The module compiled once, a fresh instance for each run (the worker keeps
# one), the file copied into its in-memory file system. Seconds per run.
MODULE_RUNS = r"""
const fs = require('fs');
const [web, image, runs] = process.argv.slice(1);
const D88Module = require(web + '/d88web.js');
(async () => {
  const compiled = await WebAssembly.compile(fs.readFileSync(web + '/d88web.wasm'));
  const bytes = new Uint8Array(fs.readFileSync(image));
  const once = async (args) => {
    const start = process.hrtime.bigint();
    const m = await D88Module({ noInitialRun: true, print() {}, printErr() {}, stdout() {},
      instantiateWasm(imports, ready) { WebAssembly.instantiate(compiled, imports).then((i) => ready(i, compiled)); return {}; } });
    m.FS.mkdir('/run'); m.FS.chdir('/run');
    m.FS.writeFile('image.d88', bytes, { canOwn: true });
    m.callMain(args);
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  const out = { report: [], cut: [] };
  for (let i = 0; i < Number(runs); ++i) {
    out.report.push(await once(['d88list', '--json', '--plan', '--image', '0', 'image.d88']));
    out.cut.push(await once(['d88cut', '0', 'image.d88']));
  }
  console.log(JSON.stringify(out));
})();
"""


options = webdriver.ChromeOptions()
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu"):
    options.add_argument(arg)
driver = webdriver.Chrome(options=options)
js = driver.execute_script


def wait(condition):
    while not condition():
        time.sleep(0.002)


def idle_after(action):
    """Seconds the page was busy with what `action` started, by its own clock
    (data-busy set to data-busy taken away), so that the driver's own round
    trips are not counted."""
    count = js("return window.benchIdle")
    action()
    wait(lambda: js("return window.benchIdle") > count)
    return js("return (window.benchEnd - window.benchStart) / 1000")


ready, opened, page_runs = [], [], []
for _ in range(runs):
    start = time.perf_counter()
    driver.get("file://" + os.path.join(work, "page", os.path.basename(page)))
    wait(lambda: js("return document.documentElement.hasAttribute('data-ready')"))
    ready.append(time.perf_counter() - start)
    js("""window.benchIdle = 0; new MutationObserver(() => {
        if (document.documentElement.hasAttribute('data-busy')) {
          window.benchStart = performance.now();
        } else {
          window.benchEnd = performance.now();
          ++window.benchIdle;
        }
      }).observe(document.documentElement, {attributes: true, attributeFilter: ['data-busy']});""")
    opened.append(idle_after(lambda: driver.find_element(By.ID, "image").send_keys(image)))
    choice = Select(driver.find_element(By.ID, "image-index"))
    idle_after(lambda: choice.select_by_value("1"))
    page_runs.append(idle_after(lambda: choice.select_by_value("0")))
driver.quit()
native_report = [native_once(REPORT) for _ in range(runs)]
native_cut = [native_once(["d88cut"]) for _ in range(runs)]
native_both = [native_once(REPORT) + native_once(["d88cut"]) for _ in range(runs)]
module = json.loads(subprocess.run(["node", "--no-experimental-fetch", "-e", MODULE_RUNS, web, image, str(runs)],
                                   capture_output=True, check=True).stdout)
shutil.rmtree(work, ignore_errors=True)

ms = lambda values: statistics.median(values) * 1000
print(f"file: {os.path.getsize(page)} bytes of d88cut.html; image of 64 disks; {runs} runs each")
print(f"{'opening d88cut.html to data-ready':46} {ms(ready):9.1f} ms")
for what, there, here in (("the report", module["report"], native_report), ("the cut", module["cut"], native_cut)):
    print(f"{what + ', native / module':46} {ms(here):9.1f} ms {ms(there):9.1f} ms   x {ms(there) / ms(here):.2f}")
print(f"{'report and cut, native / page':46} {ms(native_both):9.1f} ms {ms(page_runs):9.1f} ms   x {ms(page_runs) / ms(native_both):.2f}")
print(f"{'opening the file in the page (read, report, cut)':46} {ms(opened):9.1f} ms")
