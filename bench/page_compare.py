#!/usr/bin/python3
"""The page against the native programs on the put benchmark's file (the
sample's 2D disk and 63 2HD images, about 81 MB), in headless Chromium.

Usage: bench/page_compare.py NATIVE_BUILD WEB_DIR [RUNS]

NATIVE_BUILD holds d88list, d88cut and bench/make_put_image; WEB_DIR holds
d88cut.html, d88web.js and d88web.wasm. Prints the median wall times of:
  - opening d88cut.html until data-ready, beside opening a page of the same
    size that holds nothing but sets data-ready at once;
  - the report (d88list --json --plan --image 0) and the cut of image 0,
    each natively and in the module under Node, on the file as the worker
    gives it (in its in-memory file system, not copied): once with a fresh
    instance for each run, once with one instance for all the runs, as the
    page's worker keeps it; and both together natively and in the page
    (choosing the disk again, and the two programs run after each choice,
    each once the page has drawn what it was asked before and the machine
    has been idle a while, and the programs again once the browser has quit,
    one run after another), with the ratios;
  - opening the file in the page (reading it, the report, the cut and the
    drawing), beside the browser reading the same file into the page
    (File.arrayBuffer()), with the ratio.
The page's figures are its own clock's: from where the page starts on the
choice (the change event; data-busy is set first thing) to data-busy taken
away.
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
# The yardstick for opening the page: as many bytes, all of them a comment.
empty = os.path.join(work, "page", "empty.html")
with open(empty, "w") as out:
    head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>empty</title></head><body><!--"
    tail = "--><script>document.documentElement.setAttribute('data-ready', '')</script></body></html>"
    out.write(head + "x" * (os.path.getsize(page) - len(head) - len(tail)) + tail)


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
  // One instance for every run, as the page's worker keeps it.
  const kept = await D88Module({ noInitialRun: true, print() {}, printErr() {}, stdout() {}, stderr() {},
    instantiateWasm(imports, ready) { WebAssembly.instantiate(compiled, imports).then((i) => ready(i, compiled)); return {}; } });
  kept.FS.mkdir('/run'); kept.FS.chdir('/run');
  // Its standard streams take a buffer at a time, as the worker's do.
  for (const fd of [1, 2]) {
    const stream = kept.FS.getStream(fd);
    stream.stream_ops = { ...stream.stream_ops, write: (to, buffer, offset, length) => length };
  }
  const again = (args) => {
    const start = process.hrtime.bigint();
    kept.FS.writeFile('image.d88', bytes, { canOwn: true });
    try { kept.callMain(args); } catch (e) { if (typeof e.status !== 'number') throw e; }
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  const REPORT = ['d88list', '--json', '--plan', '--image', '0', 'image.d88'];
  const CUT = ['d88cut', '0', 'image.d88'];
  const out = { report: [], cut: [], keptReport: [], keptCut: [] };
  for (let i = 0; i < Number(runs); ++i) {
    out.report.push(await once(REPORT));
    out.cut.push(await once(CUT));
    out.keptReport.push(again(REPORT));
    out.keptCut.push(again(CUT));
  }
  console.log(JSON.stringify(out));
})();
"""


options = webdriver.ChromeOptions()
for arg in ("--headless=new", "--no-sandbox", "--disable-gpu"):
    options.add_argument(arg)
driver = webdriver.Chrome(options=options)
js = driver.execute_script


def idle_after(action):
    """Seconds the page was busy with what `action` started, by its own clock
    (the choice to data-busy taken away), so that the driver's own round
    trips are not counted."""
    count = js("return window.benchIdle")
    action()
    # Told by the page, not asked over and over: each question the driver
    # asks is a task on the page's thread, which the page's clock counts.
    driver.execute_async_script("""const [count, done] = arguments;
        if (window.benchIdle > count) done(); else window.benchDone = done;""", count)
    return js("return (window.benchEnd - window.benchStart) / 1000")


def open_page(path):
    start = time.perf_counter()
    driver.get("file://" + path)
    driver.execute_async_script("""const done = arguments[0];
        const html = document.documentElement;
        if (html.hasAttribute('data-ready')) { done(); return; }
        new MutationObserver(() => { if (html.hasAttribute('data-ready')) done(); })
            .observe(html, {attributes: true, attributeFilter: ['data-ready']});""")
    return time.perf_counter() - start


# The browser's own reading of the file into the page: a file input of its
# own, the File read whole.
def browser_read():
    js("""const probe = document.createElement('input');
        probe.type = 'file'; probe.id = 'bench-probe'; probe.hidden = true; document.body.append(probe);""")
    driver.find_element(By.ID, "bench-probe").send_keys(image)
    seconds = driver.execute_async_script("""const done = arguments[arguments.length - 1];
        const file = document.getElementById('bench-probe').files[0];
        const start = performance.now();
        file.arrayBuffer().then(() => done((performance.now() - start) / 1000));""")
    js("document.getElementById('bench-probe').remove()")
    return seconds


# The page has drawn what it was last asked for, and the machine has been
# idle a while: a choice, as a user makes one, and the natives, as a user
# runs them, start from there. A program that starts right after another
# takes a third less time than one that starts on an idle machine.
def quiet():
    driver.execute_async_script("""const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));""")


driver.set_script_timeout(60)
ready, empty_ready, read, opened, page_runs, native_both = [], [], [], [], [], []
for _ in range(runs):
    empty_ready.append(open_page(empty))
    read.append(browser_read())
    ready.append(open_page(os.path.join(work, "page", os.path.basename(page))))
    # The clock starts where the page starts on the choice: a task queued
    # at the change event ahead of the page's own listeners runs just before
    # the page's run, which sets data-busy first thing, and after what is
    # left of the driver's own script around the event. An observer of
    # data-busy is called only once the page's first stretch of work after
    # setting it is over, and would not count that stretch.
    js("""window.benchIdle = 0;
      window.addEventListener('change', () => queueMicrotask(() => { window.benchStart = performance.now(); }), true);
      new MutationObserver(() => {
        if (!document.documentElement.hasAttribute('data-busy')) {
          window.benchEnd = performance.now();
          ++window.benchIdle;
          if (window.benchDone) window.benchDone();
          window.benchDone = null;
        }
      }).observe(document.documentElement, {attributes: true, attributeFilter: ['data-busy']});""")
    opened.append(idle_after(lambda: driver.find_element(By.ID, "image").send_keys(image)))
    choice = Select(driver.find_element(By.ID, "image-index"))
    idle_after(lambda: choice.select_by_value("1"))
    quiet()
    page_runs.append(idle_after(lambda: choice.select_by_value("0")))
    # The yardstick of that choice taken beside it, once the page has drawn
    # the choice and gone quiet, so that none of its work after data-busy
    # runs beside the natives: the machine's speed drifts over a run, and
    # both sides of the ratio drift with it.
    quiet()
    native_both.append(native_once(REPORT) + native_once(["d88cut"]))
driver.quit()
native_report = [native_once(REPORT) for _ in range(runs)]
native_cut = [native_once(["d88cut"]) for _ in range(runs)]
# The same yardstick once the browser has quit, as it was taken before.
native_alone = [native_once(REPORT) + native_once(["d88cut"]) for _ in range(runs)]
module = json.loads(subprocess.run(["node", "--no-experimental-fetch", "-e", MODULE_RUNS, web, image, str(runs)],
                                   capture_output=True, check=True).stdout)
shutil.rmtree(work, ignore_errors=True)

ms = lambda values: statistics.median(values) * 1000
print(f"file: {os.path.getsize(page)} bytes of d88cut.html; image of 64 disks; {runs} runs each")
print(f"{'opening d88cut.html to data-ready / empty page':46} {ms(empty_ready):9.1f} ms {ms(ready):9.1f} ms   x {ms(ready) / ms(empty_ready):.2f}")
for what, there, here in (("the report", module["report"], native_report), ("the cut", module["cut"], native_cut),
                          ("the report, one instance", module["keptReport"], native_report),
                          ("the cut, one instance", module["keptCut"], native_cut)):
    print(f"{what + ', native / module':46} {ms(here):9.1f} ms {ms(there):9.1f} ms   x {ms(there) / ms(here):.2f}")
print(f"{'report and cut, native / page':46} {ms(native_both):9.1f} ms {ms(page_runs):9.1f} ms   x {ms(page_runs) / ms(native_both):.2f}")
print(f"{'  the natives with the browser quit / page':46} {ms(native_alone):9.1f} ms {ms(page_runs):9.1f} ms   x {ms(page_runs) / ms(native_alone):.2f}")
print(f"{'opening the file, browser read / page':46} {ms(read):9.1f} ms {ms(opened):9.1f} ms   x {ms(opened) / ms(read):.2f}")
