#!/usr/bin/python3
"""The page in a real browser: d88cut.html alone in an empty folder, opened
from file:// in headless Chromium, against the native programs.

Usage: page_test.py NATIVE_BUILD PAGE

NATIVE_BUILD holds d88cut, d88list, d88put, sample.d88, damaged.d88 and
tests/make_web_fixtures; PAGE is d88cut.html. Ends with a line
"N passed, N failed" and exits 1 when a test failed.
"""
import base64
import contextlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

NATIVE = os.path.abspath(sys.argv[1])
PAGE = os.path.abspath(sys.argv[2])
BLOCKS = ["PROG", "DRIVER", "SUBMUS", "MUS00", "MUS01", "MUS02", "MUS03", "MUS04", "MUS05"]
WAIT = 60  # seconds a step may take before the test counts as failed

work = tempfile.mkdtemp(prefix="d88-page-")
page_dir = os.path.join(work, "page")
downloads = os.path.join(work, "downloads")
fixtures = os.path.join(work, "fixtures")
for folder in (page_dir, downloads, fixtures):
    os.mkdir(folder)
shutil.copy(PAGE, page_dir)
PAGE_URL = "file://" + page_dir + "/d88cut.html"
for name in ("sample.d88", "damaged.d88"):
    shutil.copy(os.path.join(NATIVE, name), fixtures)
subprocess.run([os.path.join(NATIVE, "tests", "make_web_fixtures"), fixtures], check=True)


def fixture(name):
    return os.path.join(fixtures, name)


def native(program, args, cwd):
    """Runs a native program in cwd: (status, stdout, stderr) as text."""
    run = subprocess.run([os.path.join(NATIVE, program)] + args, cwd=cwd, capture_output=True)
    return run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")


def image_args(index):
    return ["--image", str(index)] if index else []


def native_plan(path, index):
    """The states and sectors of d88list --plan's report, block by block."""
    _, out, _ = native("d88list", ["--plan"] + image_args(index) + [path], fixtures)
    rows = {}
    for line in out.splitlines():
        found = re.match(r"^(\w+)\s+(whole|short|none)\s+(\d+)/(\d+)", line)
        if found:
            rows[found.group(1)] = [found.group(2), int(found.group(3)), int(found.group(4))]
    return rows


def native_json(path, index):
    _, out, _ = native("d88list", ["--json", "--plan"] + image_args(index) + [path], fixtures)
    return json.loads(out)["files"][0]


def image_bytes(path, index):
    """Image `index` of the file as a file of its own, as d88split writes it."""
    info = native_json(path, index)["images"][index]
    with open(path, "rb") as f:
        f.seek(info["offset"])
        return f.read(info["disk_size"])


def native_cut(path, index):
    """The files d88cut writes for image `index`: {name: bytes}."""
    folder = tempfile.mkdtemp(dir=work)
    source = os.path.join(folder, "image.d88")
    with open(source, "wb") as f:
        f.write(image_bytes(path, index) if index else open(path, "rb").read())
    out_dir = os.path.join(folder, "out")
    os.mkdir(out_dir)
    native("d88cut", [source], out_dir)
    return {name: open(os.path.join(out_dir, name), "rb").read() for name in sorted(os.listdir(out_dir))}


class Page:
    def __init__(self, language="en-US", url=None, ready=True, before=None):
        options = webdriver.ChromeOptions()
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--lang=" + language):
            options.add_argument(arg)
        options.add_experimental_option(
            "prefs", {"download.default_directory": downloads, "download.prompt_for_download": False,
                      "intl.accept_languages": language})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(options=options)
        self.requests = []
        self.console = []
        # `before` runs in the page ahead of its own scripts.
        if before:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before})
        start = time.monotonic()
        self.driver.get(url or PAGE_URL)
        self.ready_seconds = None
        if ready:
            self.wait(lambda: self.js("return document.documentElement.hasAttribute('data-ready')"))
            self.ready_seconds = time.monotonic() - start
        # Counts the ends of runs: data-busy taken away.
        self.js("""window.testIdle = 0;
            new MutationObserver(() => {
              if (!document.documentElement.hasAttribute('data-busy')) ++window.testIdle;
            }).observe(document.documentElement, {attributes: true, attributeFilter: ['data-busy']});""")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what="the page"):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.02)
        raise AssertionError("timed out waiting for " + what)

    def act(self, action):
        """Does `action` and waits for the runs it starts to end."""
        idle = self.js("return window.testIdle")
        action()
        self.wait(lambda: self.js("return window.testIdle") > idle, "the run to end")

    def open(self, path):
        self.act(lambda: self.driver.find_element(By.ID, "image").send_keys(path))

    def drop(self, selector, paths):
        """Drops the files on the element, as a user's drag from the desktop."""
        picker = self.js("""const input = document.createElement('input');
            input.type = 'file'; input.multiple = true; input.id = 'test-drag';
            input.style.display = 'none'; document.body.append(input); return input;""")
        picker.send_keys("\n".join(paths))
        self.act(lambda: self.js("""const input = document.getElementById('test-drag');
            const data = new DataTransfer();
            for (const file of input.files) data.items.add(file);
            input.remove();
            document.querySelector(arguments[0]).dispatchEvent(
                new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""", selector))

    def choose_image(self, index):
        self.act(lambda: Select(self.driver.find_element(By.ID, "image-index")).select_by_value(str(index)))

    def report(self):
        return self.js("""const rows = {};
            for (const r of document.querySelectorAll('table#plan tr[data-cut]'))
              rows[r.dataset.cut] = [r.dataset.state, Number(r.dataset.sectors), Number(r.dataset.of)];
            return rows;""")

    def cells(self):
        return self.js("""return [...document.querySelectorAll('#map [data-index]')].map(
            c => [Number(c.dataset.track), Number(c.dataset.index), c.dataset.cut || null]);""")

    def cell_marks(self):
        """Each map cell's place, its letter and its block."""
        return self.js("""return [...document.querySelectorAll('#map [data-index]')].map(
            c => [Number(c.dataset.track), Number(c.dataset.index), c.textContent, c.dataset.cut || null]);""")

    def dry_run(self):
        return self.js("""const rows = {};
            for (const r of document.querySelectorAll('table#dry-run tr[data-cut]'))
              rows[r.dataset.cut] = [r.dataset.action, Number(r.dataset.bytes)];
            return rows;""")

    def visible_text(self):
        """What the page says outside its details of the programs' own lines."""
        return self.js("""const copy = document.querySelector('main').cloneNode(true);
            copy.querySelector('#details').remove();
            for (const hidden of copy.querySelectorAll('[hidden]')) hidden.remove();
            return copy.textContent;""")

    def messages(self):
        """The last run's messages: (standard output, standard error)."""
        parts = self.js("""return [...document.querySelectorAll('#messages span')].map(
            s => [s.classList.contains('err'), s.textContent]);""")
        return "".join(t for err, t in parts if not err), "".join(t for err, t in parts if err)

    def download(self, click, name):
        for old in os.listdir(downloads):
            os.remove(os.path.join(downloads, old))
        click()
        target = os.path.join(downloads, name)
        self.wait(lambda: os.path.exists(target) and not any(f.endswith(".crdownload") for f in os.listdir(downloads)),
                  "the download of " + name)
        return open(target, "rb").read()

    def close(self):
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                self.requests.append(message["params"]["request"]["url"])
        self.console = self.driver.get_log("browser")
        self.driver.quit()


results = []
TESTS = []


def test(name):
    def wrap(function):
        def run():
            try:
                function()
                results.append((name, None))
                print("PASS", name, flush=True)
            except Exception:
                results.append((name, traceback.format_exc()))
                print("FAIL", name, "\n" + traceback.format_exc(), flush=True)
        TESTS.append(run)
        return function
    return wrap


def check_equal(got, expected, what):
    if got != expected:
        raise AssertionError(f"{what}:\n  page:   {got!r}\n  native: {expected!r}")


# The disks and the images of them the page is checked on.
DISKS = [("sample.d88", 0), ("damaged.d88", 0), ("three.d88", 0), ("three.d88", 1), ("three.d88", 2),
         ("odd-sizes.d88", 0), ("odd-marks.d88", 0)]
pages = []


@contextlib.contextmanager
def opened_page(**options):
    """A fresh page, kept for the network check at the end, closed after."""
    page = Page(**options)
    pages.append(page)
    try:
        yield page
    finally:
        page.close()


def check_disk(page, name, index):
    path = fixture(name)
    check_equal(page.report(), native_plan(path, index), f"{name} image {index}: the report")
    listing = native_json(path, index)
    offsets = {}
    for track in listing["images"][index]["tracks"]:
        for i, record in enumerate(track["records"]):
            offsets[(track["track"], i)] = record["data_offset"]
    cells = page.cells()
    check_equal(sorted((t, i) for t, i, _ in cells), sorted(offsets), f"{name} image {index}: the map's records")
    got = {block: sorted((t, offsets[(t, i)]) for t, i, cut in cells if cut == block) for block in BLOCKS}
    expected = {c["name"]: sorted((p["track"], p["data_offset"]) for p in c["taken"]) for c in listing["plan"]["cuts"]}
    check_equal(got, expected, f"{name} image {index}: the map's cells per block")
    # Each cell is drawn as the listing says the record is, and that is the
    # map's rule: the block's letter, else x, - or . by the first that applies.
    letters = dict(zip(BLOCKS, "PDS012345"))
    drawn, listed, ruled = {}, {}, {}
    for t, i, letter, cut in page.cell_marks():
        drawn[(t, i)] = (letter, cut)
    for track in listing["images"][index]["tracks"]:
        for i, record in enumerate(track["records"]):
            key = (track["track"], i)
            listed[key] = (record["map"], record["cut"])
            bad = record["deleted"] != 0 or record["status"] != 0
            mark = letters[record["cut"]] if record["cut"] else "x" if bad else "-" if record["data_size"] != 256 else "."
            ruled[key] = (mark, record["cut"])
    check_equal(drawn, listed, f"{name} image {index}: the map's letters and blocks")
    check_equal(listed, ruled, f"{name} image {index}: the listing's map characters")
    stem = os.path.splitext(name)[0]
    archive = page.download(lambda: page.driver.find_element(By.ID, "download-all").click(), stem + "-blocks.zip")
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        files = {entry: z.read(entry) for entry in sorted(z.namelist())}
    check_equal(files, native_cut(path, index), f"{name} image {index}: the zip's files")
    links = sorted(a.get_attribute("data-download") for a in page.driver.find_elements(By.CSS_SELECTOR, "a[data-download]"))
    check_equal(links, sorted(files), f"{name} image {index}: the blocks offered")
    texts = {a.get_attribute("data-download"): a.text for a in page.driver.find_elements(By.CSS_SELECTOR, "a[data-download]")}
    check_equal(texts, {block: f"{block} ({len(data):,} bytes)" for block, data in files.items()},
                f"{name} image {index}: the blocks' links and their sizes")
    # A block's own link, clicked, saves that block as d88cut cuts it.
    if files:
        block = links[-1]
        link = page.driver.find_element(By.CSS_SELECTOR, f'a[data-download="{block}"]')
        check_equal(page.download(link.click, block), files[block], f"{name} image {index}: {block} saved from its link")
    labels = dict(((t, i), label) for t, i, label in page.js(
        "return [...document.querySelectorAll('#map [data-index]')].map("
        "c => [Number(c.dataset.track), Number(c.dataset.index), c.getAttribute('aria-label')]);"))
    check_equal(labels, {key: f"track {key[0]}, record {key[1] + 1}" + (f": {cut}" if cut else "")
                         for key, (_, cut) in listed.items()}, f"{name} image {index}: the cells' labels")


for disk_name, disk_index in DISKS:
    def run_disk(name=disk_name, index=disk_index):
        with opened_page() as page:
            page.open(fixture(name))
            if index:
                page.choose_image(index)
            check_disk(page, name, index)
    test(f"{disk_name} image {disk_index}: report, map and zip as the programs give them")(run_disk)


def put_case(name, index, edits, force=False, as_zip=False, dropped=False):
    """Puts `edits` ({block: bytes}) into image `index` of disk `name`
    through the page and natively; the messages and the new image must be
    the same. Returns whether the put was done."""
    folder = tempfile.mkdtemp(dir=work)
    os.mkdir(os.path.join(folder, "edits"))
    shutil.copy(fixture(name), folder)
    paths = []
    for block, data in edits.items():
        with open(os.path.join(folder, "edits", block), "wb") as f:
            f.write(data)
        paths.append(os.path.join("edits", block))
    chosen = [os.path.join(folder, p) for p in paths]
    if as_zip:
        chosen = [os.path.join(folder, "edited.zip")]
        with zipfile.ZipFile(chosen[0], "w") as z:
            for block, data in edits.items():
                z.writestr("blocks/" + block, data)
    options = (["--force"] if force else []) + image_args(index)
    dry = native("d88put", ["--dry-run"] + options + ["--", name] + paths, folder)
    table = expected_table(folder, ["--dry-run"] + options + ["--", name] + paths)
    real = native("d88put", options + ["--", name] + paths, folder)
    with opened_page() as page:
        if dropped:
            page.drop("#drop", [fixture(name)])
        else:
            page.open(fixture(name))
        if index:
            page.choose_image(index)
        if force:
            page.driver.find_element(By.ID, "force").click()
        if dropped:
            page.drop("#put-section", chosen)
        else:
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys("\n".join(chosen)))
        # The details name each file as the user chose it, not by the page's folders.
        shown = {p: ("edited.zip: blocks/" if as_zip else "") + os.path.basename(p) for p in paths}

        def as_shown(text):
            for p, name in shown.items():
                text = text.replace(p, name)
            return text
        check_equal(page.messages()[1], as_shown(dry[2]), "the dry run's lines in the details")
        check_equal(page.dry_run(), table, "the dry run's table")
        if real[0] != 0:
            check_equal(page.driver.find_element(By.ID, "put").is_enabled(), False, "Put after a refusal")
            check_equal(len(page.driver.find_elements(By.CSS_SELECTOR, "a#download-image[href]")), 0,
                        "a download after a refusal")
            return False
        page.act(lambda: page.driver.find_element(By.ID, "put").click())
        check_equal(page.messages()[1], as_shown(real[2]), "the put's lines in the details")
        check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), True, "data-unsaved")
        links = page.driver.find_elements(By.CSS_SELECTOR, "a#download-image[href]")
        image = page.download(lambda: links[0].click(), name)
        check_equal(image == open(os.path.join(folder, name), "rb").read(), True, "the new image equals d88put's")
        check_equal(image != open(fixture(name), "rb").read(), True, "the new image differs from the old")
        return True


def expected_table(folder, args):
    """The dry run's table as d88put --json says it: {block: [action, bytes changed]}."""
    _, out, _ = native("d88put", ["--json"] + args, folder)
    rows = {}
    for f in json.loads(out)["files"]:
        action = f["action"]
        if action == "put" and not f["changed_bytes"]:
            action = "unchanged"
        rows[f["name"]] = [action, f["changed_bytes"] if action == "put" else 0]
    return rows


def edited(name, index, block):
    data = bytearray(native_cut(fixture(name), index)[block])
    for i in range(0, len(data), 3):
        data[i] ^= 0xA5
    return bytes(data)


@test("an edited block put back gives d88put's image")
def put_one():
    check_equal(put_case("sample.d88", 0, {"PROG": edited("sample.d88", 0, "PROG")}), True, "put done")


@test("the disk and the edited blocks dropped on the page: d88put's image")
def put_dropped():
    edits = {b: edited("damaged.d88", 0, b) for b in ("PROG", "MUS05")}
    check_equal(put_case("damaged.d88", 0, edits, dropped=True), True, "put done")


@test("a zip of edited blocks put into the second disk gives d88put's image")
def put_zip():
    edits = {b: edited("three.d88", 1, b) for b in ("MUS02", "DRIVER")}
    check_equal(put_case("three.d88", 1, edits, as_zip=True), True, "put done")


@test("a write-protected disk: d88put's refusal, then 'write all the same'")
def put_protected():
    edits = {"MUS00": edited("three.d88", 2, "MUS00")}
    check_equal(put_case("three.d88", 2, edits), False, "refused")
    check_equal(put_case("three.d88", 2, edits, force=True), True, "forced")


@test("a block longer than its cut: d88put's refusal")
def put_wrong_size():
    check_equal(put_case("damaged.d88", 0, {"DRIVER": b"\x01" * 5000}), False, "refused")


@test("a zip whose entries name folders ('x/.', 'x/..') beside a block: the block is put as d88put puts it")
def zip_folder_names():
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(fixture("sample.d88"), folder)
    os.mkdir(os.path.join(folder, "blocks"))
    block = edited("sample.d88", 0, "PROG")
    with open(os.path.join(folder, "blocks", "PROG"), "wb") as f:
        f.write(block)
    archive = os.path.join(folder, "odd.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("blocks/.", b"")
        z.writestr("blocks/PROG", block)
        z.writestr("blocks/..", b"\x01")
    dry = native("d88put", ["--dry-run", "sample.d88", "blocks/PROG"], folder)
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(archive))
        check_equal(page.dry_run(), expected_table(folder, ["--dry-run", "sample.d88", "blocks/PROG"]), "the dry run")
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), True, "the put button")
        said = page.driver.find_element(By.ID, "put-problems").text
        check_equal("blocks/.." in said and "blocks/." in said, True, "the entries without a name, named: " + said)


@test("a broken zip of blocks is said to be unreadable; nothing is put")
def broken_zip():
    broken = os.path.join(work, "broken.zip")
    with open(broken, "wb") as f:
        f.write(b"PK\x03\x04 this is no zip")
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        good = os.path.join(work, "PROG")
        with open(good, "wb") as f:
            f.write(edited("sample.d88", 0, "PROG"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(good))
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), True, "the put button at first")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(broken))
        line = page.driver.find_element(By.ID, "put-line").text
        check_equal("could not be read" in line, True, "the sentence: " + line)
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), False, "the put button")


# The sentence above the report for what a user meets, and what else is
# shown: (file, data-situation, words it holds, whether a report is shown).
SITUATIONS = [("notes.txt", "not-a-disk", ["notes.txt is not a D88 disk image", "Choose a .d88 file instead."], False),
              ("sample.d88", "good", ["All 9 blocks can be cut."], True),
              ("big-sectors.d88", "nothing-cut", ["Nothing on this disk can be cut", "1,024 bytes", "256-byte",
                                                  "this page cuts only disks of 256-byte sectors"], True),
              ("damaged.d88", "damaged", ["damaged", "MUS00, MUS02, MUS03, MUS04"], True)]
for situation_case in SITUATIONS:
    def run_situation(case=situation_case):
        name, kind, said, report = case
        with opened_page() as page:
            page.open(fixture(name))
            place = page.driver.find_element(By.ID, "situation")
            check_equal(place.get_attribute("data-situation"), kind, "the kind of sentence")
            for words in said:
                check_equal(words in place.text, True, f"{words!r} in the sentence: {place.text}")
            check_equal(page.driver.find_element(By.ID, "report").is_displayed(), report, "the report shown")
            check_equal(bool(page.cells()), report, "the map shown")
            check_equal("track 0 starts at" in page.visible_text(), False, "a note about tracks of no disk")
            line = page.driver.find_element(By.ID, "file-line").text
            check_equal(report or "disk" not in line, True, "the file's line calls it a disk: " + line)
    test(f"{situation_case[0]}: its sentence above the report, and nothing misleading")(run_situation)


@test("a file over 2 GiB is refused before it is read")
def too_large():
    big = os.path.join(work, "big.d88")
    with open(big, "wb") as f:
        f.truncate(2 * 1024 ** 3 + 1)  # sparse: nothing is written
    page = Page()
    pages.append(page)
    try:
        page.driver.find_element(By.ID, "image").send_keys(big)
        line = page.wait(lambda: page.driver.find_element(By.ID, "file-line").text, "the refusal")
        check_equal("2 GiB" in line and "not loaded" in line, True, "the refusal: " + line)
        check_equal(page.js("return document.querySelectorAll('table#plan tr[data-cut]').length"), 0, "a report")
    finally:
        page.close()
        os.remove(big)


def same_file(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            got, expected = x.read(1 << 24), y.read(1 << 24)
            if got != expected:
                return False
            if not got:
                return True


@test("a file of 2 GiB, the most the reader addresses: listed, cut and put back as the programs do")
def largest():
    folder = tempfile.mkdtemp(dir=work)
    big = os.path.join(folder, "big.d88")
    with open(big, "wb") as f:
        f.write(open(fixture("sample.d88"), "rb").read())
        f.truncate(2 * 1024 ** 3)  # sparse after the disk
    edit = os.path.join(folder, "PROG")
    with open(edit, "wb") as f:
        f.write(edited("sample.d88", 0, "PROG"))
    page = Page()
    pages.append(page)
    try:
        page.open(big)
        check_equal(page.report(), native_plan(big, 0), "the report")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
        page.act(lambda: page.driver.find_element(By.ID, "put").click())
        links = page.driver.find_elements(By.CSS_SELECTOR, "a#download-image[href]")
        check_equal(len(links), 1, "the new image's link; the messages: " + repr(page.messages()))
        for old in os.listdir(downloads):
            os.remove(os.path.join(downloads, old))
        links[0].click()
        target = os.path.join(downloads, "big.d88")
        page.wait(lambda: os.path.exists(target) and not any(f.endswith(".crdownload") for f in os.listdir(downloads)),
                  "the download of the new image")
        check_equal(native("d88put", ["big.d88", "PROG"], folder)[0], 0, "the native put")
        check_equal(same_file(target, big), True, "the new image equals d88put's")
        os.remove(target)
    finally:
        page.close()
        shutil.rmtree(folder)


@test("the disk names: Shift_JIS shown as Japanese; the page in Japanese")
def names_and_language():
    with opened_page() as page:
        page.open(fixture("three.d88"))
        options = page.js("return [...document.querySelectorAll('select#image-index option')].map(o => [o.value, o.textContent])")
        check_equal([o[0] for o in options], ["0", "1", "2"], "the image indexes")
        check_equal("ディスクＢ" in options[1][1], True, "the second disk's name: " + options[1][1])
        check_equal(page.driver.find_element(By.CSS_SELECTOR, "#map-section h2").text, "Map", "the map's heading")
        Select(page.driver.find_element(By.ID, "language")).select_by_value("ja")
        check_equal(page.js("return document.documentElement.lang"), "ja", "the language")
        check_equal(page.driver.find_element(By.CSS_SELECTOR, "#map-section h2").text, "マップ", "the map's heading")


@test("a browser set to Japanese shows the page in Japanese")
def japanese_browser():
    page = Page("ja")
    pages.append(page)
    try:
        check_equal(page.js("return [navigator.language, document.documentElement.lang]"), ["ja", "ja"], "the language")
        check_equal(page.driver.find_element(By.ID, "privacy").text.startswith("すべて"), True, "the privacy line")
    finally:
        page.close()


@test("index.html, served from beside its parts, gives the same report and map")
def served_page():
    served = os.path.join(os.path.dirname(PAGE), "index.html")
    if not os.path.exists(served):
        raise AssertionError("no index.html beside " + PAGE)
    server = subprocess.Popen([sys.executable, "-c", """
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
handler.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()""", os.path.dirname(PAGE)], stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        page = Page(url=f"http://127.0.0.1:{port}/index.html")
        try:
            page.open(fixture("damaged.d88"))
            check_disk(page, "damaged.d88", 0)
        finally:
            page.close()
    finally:
        server.terminate()
        server.wait()


@test("a file dropped beside the drop places is not opened by the browser in the page's stead")
def dropped_beside():
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        taken = page.js("""return ['dragover', 'drop'].map((type) => {
            const event = new DragEvent(type, {dataTransfer: new DataTransfer(), bubbles: true, cancelable: true});
            document.querySelector('#map').dispatchEvent(event);
            return event.defaultPrevented;
          });""")
        check_equal(taken, [True, True], "the browser's own handling of dragover and drop turned off")
        check_equal(page.report(), native_plan(fixture("sample.d88"), 0), "the report")


@test("the disk chosen, then the language at once: the disk chosen is shown")
def disk_then_language():
    with opened_page() as page:
        page.open(fixture("three.d88"))
        page.act(lambda: page.js("""const disk = document.getElementById('image-index');
            disk.value = '2';
            disk.dispatchEvent(new Event('change'));
            const language = document.getElementById('language');
            language.value = 'ja';
            language.dispatchEvent(new Event('change'));"""))
        check_equal(page.js("return document.getElementById('image-index').value"), "2", "the disk chosen")
        check_equal(page.report(), native_plan(fixture("three.d88"), 2), "the report")


# Holds the worker's answers that carry a cut's blocks while window.holdCut
# is set, until window.releaseCut() hands them to the page.
HOLD_CUT = """(() => {
  const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
  const held = [];
  window.heldCuts = () => held.length;
  window.releaseCut = () => { window.holdCut = false; held.splice(0).forEach((deliver) => deliver()); };
  Object.defineProperty(Worker.prototype, 'onmessage', {
    get() { return handler.get.call(this); },
    set(page) {
      handler.set.call(this, (event) => {
        const files = event.data && event.data.files;
        if (window.holdCut && files && 'PROG' in files) held.push(() => page(event));
        else page(event);
      });
    },
  });
})();"""


@test("the language chosen while the cut runs: the map is drawn in it")
def language_during_cut():
    with opened_page(before=HOLD_CUT) as page:
        page.open(fixture("three.d88"))
        labels = "return [...document.querySelectorAll('#map [data-index]')].map((c) => c.getAttribute('aria-label'))"
        language = """const language = document.getElementById('language');
            language.value = arguments[0];
            language.dispatchEvent(new Event('change'));"""
        # The listing is in, and the map's cells made of it, once the cut's
        # answer is held: the page reads its worker's answers in order.
        page.js("window.holdCut = true")
        page.js("""const disk = document.getElementById('image-index');
            disk.value = '1';
            disk.dispatchEvent(new Event('change'));""")
        page.wait(lambda: page.js("return window.heldCuts()") == 1, "the cut's answer")
        page.js(language, "ja")
        page.act(lambda: page.js("window.releaseCut()"))
        drawn = page.js(labels)
        page.js(language, "en")
        english = page.js(labels)
        page.js(language, "ja")
        check_equal(len(drawn), len(page.cells()), "a label for each cell")
        check_equal(drawn != english, True, "the labels are not the English ones: " + repr(drawn[:2]))
        check_equal(drawn, page.js(labels), "the labels, as the Japanese page draws them")


@test("a choice that cannot be used leaves nothing of the one before on show")
def nothing_stale():
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        good = os.path.join(work, "PROG")
        with open(good, "wb") as f:
            f.write(edited("sample.d88", 0, "PROG"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(good))
        check_equal(page.dry_run()["PROG"][0], "put", "the dry run")
        empty = os.path.join(work, "empty.zip")
        zipfile.ZipFile(empty, "w").close()
        page.js("document.getElementById('blocks').value = ''")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(empty))
        check_equal((page.messages(), page.dry_run()), (("", ""), {}), "the messages and the table after a zip of nothing")
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), False, "the put button")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(good))
        page.open(fixture("damaged.d88"))
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), False,
                    "the put button after another disk was opened")
        folder = os.path.join(work, "a folder.d88")
        os.makedirs(folder, exist_ok=True)
        page.open(folder)
        line = page.driver.find_element(By.ID, "file-line").text
        check_equal("sample.d88" in line, False, "the file's line after a folder: " + line)
        check_equal(page.report(), {}, "the report after a folder")


@test("a file chosen again after it changed is read again: the disk and the edited blocks")
def chosen_again():
    folder = tempfile.mkdtemp(dir=work)
    disk = os.path.join(folder, "disk.d88")
    shutil.copy(fixture("sample.d88"), disk)
    with opened_page() as page:
        page.open(disk)
        block = os.path.join(folder, "PROG")
        with open(block, "wb") as f:
            f.write(edited("sample.d88", 0, "PROG"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(block))
        check_equal(page.dry_run()["PROG"][0], "put", "the dry run")
        # Saved over by the user: now too long for its cut.
        with open(block, "ab") as f:
            f.write(b"\0")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(block))
        expected = native("d88put", ["--dry-run", "disk.d88", "PROG"], folder)
        check_equal(page.messages()[1], expected[2], "the dry run of the block saved again")
        shutil.copy(fixture("three.d88"), disk)
        page.open(disk)
        check_equal(page.js("return document.querySelectorAll('select#image-index option').length"), 3,
                    "the disks of the file saved again")


@test("disk names of odd bytes: shown as d88list escapes them, as text, never as markup")
def odd_names():
    sample = open(fixture("sample.d88"), "rb").read()
    names = [b"<script>x</script", b"\xff\xfe\x80\x01\x1b[31m\"\\", b"&amp;<b>\x83"]
    path = os.path.join(work, "odd <b>names&amp;.d88")
    with open(path, "wb") as f:
        for name in names:
            f.write(name[:16].ljust(17, b"\0") + sample[17:])
    _, out, _ = native("d88list", [path], work)
    expected = [f"{m.group(1)}: {m.group(2)}" for m in re.finditer(r'^image (\d+): "(.*)" media', out, re.M)]
    check_equal(len(expected), len(names), "the native listing's names")
    with opened_page() as page:
        page.open(path)
        options = page.js("""return [...document.querySelectorAll('select#image-index option')].map(
            o => [o.textContent, o.children.length])""")
        check_equal([o[0].rsplit(" (", 1)[0] for o in options], expected, "the names")
        check_equal([o[1] for o in options], [0] * len(names), "elements in the options")
        check_equal(page.js("return document.getElementById('file-line').children.length"), 0,
                    "elements in the file's line")


# Names of the user's file that are also names the runs write or make.
for clash_name in ("PROG", "MUS05", "edits"):
    def run_clash(name=clash_name):
        folder = tempfile.mkdtemp(dir=work)
        path = os.path.join(folder, name)
        shutil.copy(fixture("sample.d88"), path)
        with opened_page() as page:
            page.open(path)
            archive = page.download(lambda: page.driver.find_element(By.ID, "download-all").click(),
                                    name + "-blocks.zip")
            with zipfile.ZipFile(io.BytesIO(archive)) as z:
                files = {entry: z.read(entry) for entry in sorted(z.namelist())}
            check_equal(files, native_cut(fixture("sample.d88"), 0), "the zip's files")
            edit = os.path.join(folder, "PROG")
            with open(edit, "wb") as f:
                f.write(edited("sample.d88", 0, "PROG"))
            os.mkdir(os.path.join(folder, "native"))
            shutil.copy(fixture("sample.d88"), os.path.join(folder, "native"))
            expected = native("d88put", ["sample.d88", "../PROG"], os.path.join(folder, "native"))
            check_equal(expected[0], 0, "the native put")
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
            page.act(lambda: page.driver.find_element(By.ID, "put").click())
            links = page.driver.find_elements(By.CSS_SELECTOR, "a#download-image[href]")
            check_equal(len(links), 1, "the new image's link; the messages: " + repr(page.messages()))
            image = page.download(lambda: links[0].click(), name)
            check_equal(image == open(os.path.join(folder, "native", "sample.d88"), "rb").read(), True,
                        "the new image equals d88put's")
    test(f"a file named {clash_name}: the zip holds the disk's blocks and the put is made")(run_clash)


def page_with(blob, text):
    """A copy of d88cut.html, alone in a folder of its own, whose inline
    script `blob` (the module, the worker or the wasm) is `text`."""
    html = open(PAGE).read()
    start = html.index(f'<script type="application/octet-stream" id="{blob}">')
    start = html.index(">", start) + 1
    end = html.index("</script>", start)
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, "d88cut.html"), "w") as f:
        f.write(html[:start] + base64.b64encode(text.encode()).decode() + html[end:])
    return "file://" + folder + "/d88cut.html"


# A module that cannot be compiled, a worker whose script stops at once and
# a module that cannot be instantiated for a run.
BROKEN = [("d88-wasm", "this is no WebAssembly module", False),
          ("d88-module", "throw new Error('the module is broken');", False),
          ("d88-module", "var D88Module = (m) => new Promise(() => m.instantiateWasm({}, () => {}));", True),
          ("d88-module", "var D88Module = () => Promise.resolve({FS: {mkdir() {}, chdir() {}, writeFile() {}},"
                         " callMain() { throw new WebAssembly.RuntimeError('Aborted(OOM)'); }});", True)]
for broken_blob, broken_text, broken_ready in BROKEN:
    def run_broken(blob=broken_blob, text=broken_text, ready=broken_ready):
        page = Page(url=page_with(blob, text), ready=ready)
        try:
            page.open(fixture("sample.d88"))
            said = page.driver.find_element(By.ID, "situation").text
            check_equal(said.startswith("The program could not run: "), True, "the sentence: " + said)
            check_equal(page.js("return document.documentElement.hasAttribute('data-busy')"), False, "busy")
        finally:
            page.close()
    test(f"a broken {broken_blob} ({broken_text[:20]}...) is said in the messages, not a silent hang")(run_broken)


AXE = os.path.join(os.path.dirname(PAGE), "npm", "node_modules", "axe-core", "axe.min.js")


def axe_problems(page, state):
    """The serious and critical violations axe-core finds on the page as it is."""
    found = page.driver.execute_async_script(open(AXE).read() + """
        const done = arguments[arguments.length - 1];
        axe.run(document, {resultTypes: ['violations']}).then(
            (r) => done(r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
                         .map((v) => v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', '))),
            (e) => done(['axe failed: ' + e]));""")
    return [state + ": " + f for f in found]


def put_file(folder, block, data):
    path = os.path.join(folder, block)
    with open(path, "wb") as f:
        f.write(data)
    return path


@test("two puts, then the save: the image holds both edits, as two native puts make it")
def two_puts():
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(fixture("sample.d88"), folder)
    first = put_file(folder, "MUS01", edited("sample.d88", 0, "MUS01"))
    second = put_file(folder, "mus02.bin", edited("sample.d88", 0, "MUS02"))
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        for path in (first, second):
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(path))
            check_equal(page.driver.find_element(By.ID, "put").is_enabled(), True, "Put for " + path)
            page.act(lambda: page.driver.find_element(By.ID, "put").click())
        check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), True, "data-unsaved")
        line = page.driver.find_element(By.ID, "unsaved-line").text
        check_equal("MUS01" in line and "MUS02" in line, True, "the unsaved line: " + line)
        image = page.download(lambda: page.driver.find_element(By.ID, "download-image").click(), "sample.d88")
        check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), False, "data-unsaved after saving")
        os.rename(second, os.path.join(folder, "MUS02"))
        for block in ("MUS01", "MUS02"):
            check_equal(native("d88put", ["sample.d88", block], folder)[0], 0, "the native put of " + block)
        check_equal(image == open(os.path.join(folder, "sample.d88"), "rb").read(), True, "the image holds both edits")
        check_equal(page.report(), native_plan(os.path.join(folder, "sample.d88"), 0), "the report of the disk as it stands")
        page.act(lambda: page.driver.find_element(By.ID, "start-again").click())
        check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), False, "data-unsaved after starting again")
        check_equal(page.driver.find_element(By.ID, "unsaved").is_displayed(), False, "the save after starting again")


@test("opening another file with changes not saved asks first; no keeps the disk")
def unsaved_asks():
    folder = tempfile.mkdtemp(dir=work)
    edit = put_file(folder, "PROG", edited("sample.d88", 0, "PROG"))
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
        page.act(lambda: page.driver.find_element(By.ID, "put").click())
        page.driver.find_element(By.ID, "image").send_keys(fixture("damaged.d88"))
        alert = page.wait(lambda: page.driver.switch_to.alert, "the question")
        asked = alert.text
        check_equal(all(w in asked for w in ("damaged.d88", "sample.d88", "PROG")) and "Drop" not in asked, True,
                    "the question names the files and the put: " + asked)
        alert.dismiss()
        time.sleep(0.5)
        check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), True, "still unsaved")
        check_equal("sample.d88" in page.driver.find_element(By.ID, "file-line").text, True, "the disk kept")


@test("the Japanese page: no option, no folder of the page's own, no English reason")
def japanese_words():
    folder = tempfile.mkdtemp(dir=work)
    edit = put_file(folder, "MUS00", edited("three.d88", 2, "MUS00"))
    long_block = put_file(folder, "DRIVER.bin", b"\x01" * 5000)
    page = Page("ja")
    pages.append(page)
    try:
        page.open(fixture("damaged.d88"))
        english = {c["reason"] for c in native_json(fixture("damaged.d88"), 0)["plan"]["cuts"] if c["reason"]}
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(long_block))
        check_equal(page.dry_run(), {"DRIVER": ["refused", 0]}, "the refusal of a block too long")
        text = page.visible_text()
        page.open(fixture("three.d88"))
        page.choose_image(2)
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
        text += page.visible_text()
        for word in ["--force", "edits/", "Choose File", "No file chosen", "write-protected", "bytes"] + sorted(english):
            check_equal(word in text, False, f"{word!r} on the Japanese page")
        check_equal("書き込み禁止" in page.driver.find_element(By.ID, "force-line").text, True, "the write protection, next to the box")
        check_equal(page.driver.find_element(By.ID, "put").is_enabled(), False, "Put on a write-protected disk")
    finally:
        page.close()


def no_sideways(page, what):
    width = page.js("return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
    check_equal(width[0] <= width[1], True, f"{what}: the page scrolls sideways {width}")
    # Nor is any cell of a table cut off in a box of its own.
    cut = page.js("""return [...document.querySelectorAll('table:not([hidden]) td, table:not([hidden]) th')]
        .filter((c) => c.offsetParent && c.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
        .map((c) => c.textContent.slice(0, 30));""")
    check_equal(cut, [], f"{what}: cells past the window's edge")


for phone_language in ("en-US", "ja"):
    def run_phone(language=phone_language):
        folder = tempfile.mkdtemp(dir=work)
        edits = [put_file(folder, "PROG.bin", edited("damaged.d88", 0, "PROG")), put_file(folder, "MUS05", b"\x01" * 9000)]
        page = Page(language)
        pages.append(page)
        try:
            page.driver.set_window_size(400, 900)
            page.open(fixture("damaged.d88"))
            no_sideways(page, "the report")
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys("\n".join(edits)))
            check_equal(len(page.dry_run()), 2, "the dry run's rows")
            no_sideways(page, "the dry run")
            cell = page.driver.find_element(By.CSS_SELECTOR, "#map .cell")
            cell.click()
            box = page.js("return document.getElementById('cell-details').getBoundingClientRect().right")
            check_equal(box <= page.js("return document.documentElement.clientWidth"), True, "the details within the width")
            no_sideways(page, "the details")
        finally:
            page.close()
    test(f"a 400 px phone ({phone_language}): nothing scrolls sideways")(run_phone)


def language_page(language, width=None):
    """A fresh page in `language`, `width` px wide, kept for the network check."""
    page = Page(language)
    pages.append(page)
    if width:
        page.driver.set_window_size(width, 900)
    return page


# The map's layout, cylinder by cylinder: for each side, the left edge of
# its first cell or placeholder, its top and bottom, whether its name is
# shown before it, its cells' widths and the lines they take.
MAP_LAYOUT = """return [...document.querySelectorAll('#map .cylinder:not(.map-head)')].map((row) =>
    [...row.querySelectorAll('.side')].map((side) => {
      const first = side.querySelector('.cell, .no-track').getBoundingClientRect();
      const name = side.previousElementSibling;
      return {x: Math.round(first.left), top: first.top, bottom: first.bottom,
              named: name.classList.contains('side-label') && name.offsetParent !== null ? name.textContent : '',
              absent: side.querySelector('.no-track') ? side.querySelector('.no-track').textContent : '',
              track: side.querySelector('.track-label') && side.querySelector('.track-label').offsetParent !== null ?
                  side.querySelector('.track-label').textContent : '',
              sideX: Math.round(side.getBoundingClientRect().left),
              widths: [...side.querySelectorAll('.cell')].map((c) => c.getBoundingClientRect().width),
              lines: new Set([...side.querySelectorAll('.cell')].map((c) => Math.round(c.getBoundingClientRect().top))).size};
    }));"""

for map_language, map_width in (("en-US", 1280), ("ja", 1280), ("en-US", 400), ("ja", 400)):
    def run_map_sides(language=map_language, width=map_width):
        page = language_page(language, width)
        try:
            page.open(fixture("damaged.d88"))
            rows = page.js(MAP_LAYOUT)
            names = ["面 0", "面 1"] if language == "ja" else ["side 0", "side 1"]
            # Cylinder 38's side 0 (track 76) is missing: said so, in its place.
            missing = rows[38][0]
            check_equal(missing["absent"], "トラックなし" if language == "ja" else "no track", "the missing track's place")
            # Each side's cells start with its track's number, as the report counts tracks.
            for number, row in enumerate(rows):
                check_equal([side["track"] for side in row], [str(2 * number), str(2 * number + 1)], f"cylinder {number}'s tracks")
                # A track's cells on one line: none left alone under the others.
                check_equal([side["lines"] for side in row if side["widths"]], [1] * len([s for s in row if s["widths"]]),
                            f"cylinder {number}: the lines its sides' cells take")
            help_text = page.driver.find_element(By.ID, "map-help").text
            check_equal("side by side" in help_text or "左右" in help_text, False, "the help: " + help_text)
            if width > 640:
                # Each side in one column, whatever the other holds; named once above.
                for side in (0, 1):
                    xs = sorted({row[side]["x"] for row in rows})
                    check_equal(xs, [rows[0][side]["x"]], f"the left edges of side {side}'s rows")
                heads = page.js("""return [...document.querySelectorAll('#map .map-head .side')].map(
                    (h) => [h.textContent, Math.round(h.getBoundingClientRect().left)]);""")
                check_equal(heads, [[names[0], rows[0][0]["sideX"]], [names[1], rows[0][1]["sideX"]]], "the sides' names above them")
            else:
                # One side under the other, both named, starting at one edge, cells to tap.
                for number, (zero, one) in enumerate(rows):
                    check_equal([zero["named"], one["named"]], names, f"cylinder {number}'s sides named")
                    check_equal(one["top"] >= zero["bottom"] and one["x"] == zero["x"], True,
                                f"cylinder {number}: side 1 {one} under side 0 {zero}")
                    small = [w for w in zero["widths"] + one["widths"] if w < 16]
                    check_equal(small, [], f"cylinder {number}: cells too small to tap")
                no_sideways(page, "the map")
        finally:
            page.close()
    test(f"the map ({map_language}, {map_width} px): a missing track keeps its place; the sides named")(run_map_sides)


for caption_language in ("en-US", "ja"):
    def run_caption(language=caption_language):
        folder = tempfile.mkdtemp(dir=work)
        edit = put_file(folder, "MUS02", edited("sample.d88", 0, "MUS02"))
        page = language_page(language, 400)
        try:
            page.open(fixture("sample.d88"))
            table = page.driver.find_element(By.ID, "dry-run")
            check_equal(table.is_displayed(), False, "the dry run's table with no blocks chosen")
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
            caption = page.js("""const r = document.querySelector('#dry-run caption').getBoundingClientRect();
                return [r.width, r.height, parseFloat(getComputedStyle(document.querySelector('#dry-run caption')).lineHeight)];""")
            check_equal(caption[0] > 200 and caption[1] < 2 * caption[2], True, f"the caption's width and height {caption}")
        finally:
            page.close()
    test(f"a 400 px phone ({caption_language}): the dry run's table hidden until there is one, its caption on one line")(run_caption)


@test("a write-protected disk and a file of no block's name: each thing said once, with what to do")
def said_once():
    folder = tempfile.mkdtemp(dir=work)
    edits = [put_file(folder, "MUS00", edited("three.d88", 2, "MUS00")), put_file(folder, "readme.txt", b"hello")]
    for language in ("en-US", "ja"):
        page = language_page(language)
        try:
            page.open(fixture("three.d88"))
            page.choose_image(2)
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys("\n".join(edits)))
            check_equal(page.driver.find_element(By.ID, "force-line").text != "", True, "the write protection beside the box")
            listed = [li.text for li in page.driver.find_elements(By.CSS_SELECTOR, "#put-problems li")]
            check_equal(listed, [], "the problems listed again above the table")
            row = page.driver.find_element(By.CSS_SELECTOR, "#dry-run tr[data-cut='readme.txt']").text
            advice = "MUS02 や mus02.bin のように" if language == "ja" else "rename it to the block's name, e.g. MUS02 or mus02.bin"
            check_equal(advice in row, True, "the row of readme.txt: " + row)
            section = page.driver.find_element(By.ID, "put-section").text
            check_equal(section.count(advice), 1, "the advice said once: " + section)
            # The block alone: the write protection is the one thing to say, beside the box.
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edits[0]))
            listed = [li.text for li in page.driver.find_elements(By.CSS_SELECTOR, "#put-problems li")]
            check_equal(listed, [], "the write protection listed again above the table")
        finally:
            page.close()


@test("the notes keep their conclusion; the Japanese page spaces as Japanese is written")
def notes_and_spacing():
    folder = tempfile.mkdtemp(dir=work)
    long_block = put_file(folder, "DRIVER.bin", b"\x01" * 5000)
    data = bytearray(native_cut(fixture("sample.d88"), 0)["PROG"])
    data[10] ^= 0xFF
    one_byte = put_file(folder, "PROG", bytes(data))
    said = {}
    for language in ("en-US", "ja"):
        page = language_page(language)
        try:
            text = ""
            page.open(fixture("three.d88"))
            said[language] = page.driver.find_element(By.ID, "notes").text
            text += page.visible_text()
            page.open(fixture("damaged.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(long_block))
            text += page.visible_text()
            page.open(fixture("sample.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(one_byte))
            said[language + " put"] = page.driver.find_element(By.CSS_SELECTOR, "#dry-run tr[data-cut='PROG']").text
            text += page.visible_text()
            page.open(fixture("notes.txt"))
            text += page.visible_text()
            if language == "ja":
                check_equal(re.findall(r"バイト [\u3040-\u309f]|。 ", text), [], "spaces a Japanese text has not")
        finally:
            page.close()
    check_equal("so 100 bytes follow the last disk. The blocks are not affected." in said["en-US"], True, said["en-US"])
    check_equal("100 バイトが続いています。ブロックには影響しません。" in said["ja"], True, said["ja"])
    check_equal("put: 1 byte changed in one sector" in said["en-US put"], True, said["en-US put"])
    check_equal("1 セクタの 1 バイトが変わります" in said["ja put"], True, said["ja put"])


@test("a file that is no disk: one sentence and what to do; the rest in the details")
def not_a_disk_words():
    for language, sentence, note in (
            ("en-US", "notes.txt is not a D88 disk image. Choose a .d88 file instead.", "note: not a D88 disk image, by its header"),
            ("ja", "notes.txt は D88 ディスクイメージではありません。別の .d88 ファイルを選んでください。", "注意: ヘッダから見て")):
        page = language_page(language, 400)
        try:
            page.open(fixture("notes.txt"))
            check_equal(page.driver.find_element(By.ID, "situation").text, sentence, "the sentence")
            check_equal(note in page.messages()[0], True, "the notes in the details: " + page.messages()[0])
            if language == "ja":
                # Lines break between phrases: the sentence's last words stay on one line.
                lines = page.js("""const text = arguments[1], node = document.querySelector(arguments[0]).firstChild;
                    const at = node.textContent.indexOf(text), tops = new Set();
                    for (let i = at; i < at + text.length; ++i) {
                      const range = document.createRange(); range.setStart(node, i); range.setEnd(node, i + 1);
                      tops.add(Math.round(range.getBoundingClientRect().top));
                    }
                    return tops.size;""", "#situation", "ください。")
                check_equal(lines, 1, "「ください。」 broken over lines")
                page.open(fixture("sample.d88"))
                lines = page.js("""const node = document.querySelector('#blocks-line').firstChild, text = node.textContent;
                    const tops = new Set();
                    for (let i = text.indexOf('いません'); i < text.length; ++i) {
                      const range = document.createRange(); range.setStart(node, i); range.setEnd(node, i + 1);
                      tops.add(Math.round(range.getBoundingClientRect().top));
                    }
                    return [text, tops.size];""")
                check_equal(lines[1], 1, f"{lines[0]} broken inside its last word")
        finally:
            page.close()


@test("a refusal says what to do; the reason Put is off is said beside it")
def put_off_words():
    folder = tempfile.mkdtemp(dir=work)
    too_long = put_file(folder, "DRIVER.bin", b"\x01" * 5000)
    same = put_file(folder, "PROG", native_cut(fixture("sample.d88"), 0)["PROG"])
    for language, next_step, none_chosen, in_the_way, nothing in (
            ("en-US", "shorten it to 4,096 bytes or less, or choose the right file", "until you choose edited blocks",
             "the table and the list above it say", "would change nothing"),
            ("ja", "以下に縮めるか、正しいファイルを選んでください", "編集したブロックを選ぶまで", "表とその上の一覧", "何も変わりません")):
        page = language_page(language)
        try:
            page.open(fixture("sample.d88"))
            why = lambda: page.driver.find_element(By.ID, "put-why").text
            check_equal(none_chosen in why(), True, "beside Put with no block chosen: " + why())
            check_equal(page.driver.find_element(By.ID, "download-put").is_displayed(), False, "a download beside Put before a put")
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(too_long))
            row = page.driver.find_element(By.CSS_SELECTOR, "#dry-run tr[data-cut='DRIVER']").text
            check_equal(next_step in row, True, "the refusal: " + row)
            check_equal(in_the_way in why(), True, "beside Put after a refusal: " + why())
            check_equal(page.driver.find_element(By.ID, "put").get_attribute("aria-describedby"), "put-why", "Put described")
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(same))
            check_equal(nothing in why(), True, "beside Put for a block the disk holds: " + why())
        finally:
            page.close()


@test("a cell's details say its density and where a block stops, in words")
def cell_words():
    cases = [("odd-sizes.d88", 0, 9, ["PROG stops here: sector 0/0/10/1 holds only 100 bytes", "Double density"],
              ["PROG はここで終わります：", "倍密度"]),
             ("odd-marks.d88", 0, 0, ["Single density"], ["単密度"])]
    for language in ("en-US", "ja"):
        page = language_page(language)
        try:
            for name, track, index, english, japanese in cases:
                page.open(fixture(name))
                cell = page.driver.find_element(By.CSS_SELECTOR, f"#map .cell[data-track='{track}'][data-index='{index}']")
                page.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", cell)
                cell.click()
                said = page.driver.find_element(By.ID, "cell-details").text
                for words in (japanese if language == "ja" else english):
                    check_equal(words in said, True, f"{words!r} in the details of {name}: {said}")
                check_equal("0x00" in said or "0x40" in said, False, "a density as a byte: " + said)
        finally:
            page.close()


for stop_language, stop_width in (("en-US", 1280), ("ja", 400)):
    def run_stops(language=stop_language, width=stop_width):
        page = language_page(language, width)
        try:
            page.open(fixture("damaged.d88"))
            # MUS02 stops at its 200-byte sector, MUS00 at its track's first record, MUS03 after its last record.
            last_mus03 = page.js("""const cells = document.querySelectorAll('#map .cell[data-cut="MUS03"]');
                const c = cells[cells.length - 1]; return [Number(c.dataset.track), Number(c.dataset.index)];""")
            stops = {"MUS02": (74, 5), "MUS00": (72, 0), "MUS03": tuple(last_mus03)}
            marked = page.js("return [...document.querySelectorAll('#map .cell[data-stop]')].map((c) => [Number(c.dataset.track), Number(c.dataset.index)])")
            check_equal(sorted(map(tuple, marked)), sorted(stops.values()), "the cells marked where a block stops")
            check_equal(page.js("return !!document.querySelector('#legend [data-stop]')"), True, "the stop in the legend")
            short = page.driver.find_element(By.CSS_SELECTOR, "#map .cell[data-track='74'][data-index='5']")
            check_equal(page.js("return getComputedStyle(arguments[0]).outlineStyle", short), "dashed", "the 200-byte sector's size mark")
            check_equal(page.js("return getComputedStyle(document.querySelector('#map .cell[data-track=\"74\"][data-index=\"4\"]')).outlineStyle"),
                        "none", "a 256-byte sector's size mark")
            for block, (track, index) in stops.items():
                why = page.js("return document.querySelector(`#plan tr[data-cut='${arguments[0]}'] td:nth-child(5)`).firstChild.textContent", block)
                cell = page.driver.find_element(By.CSS_SELECTOR, f"#map .cell[data-track='{track}'][data-index='{index}']")
                page.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", cell)
                cell.click()
                said = page.driver.find_element(By.ID, "cell-details").text
                check_equal(block in said and why in said, True, f"{block}'s reason {why!r} in the details: {said}")
        finally:
            page.close()
    test(f"the map ({stop_language}, {stop_width} px): where a short or missing block stops is marked, its reason in the details")(run_stops)


for put_language in ("en-US", "ja"):
    def run_put_keys(language=put_language):
        from selenium.webdriver.common.keys import Keys
        folder = tempfile.mkdtemp(dir=work)
        edit = put_file(folder, "PROG", edited("sample.d88", 0, "PROG"))
        page = language_page(language, 1280)
        try:
            page.open(fixture("sample.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
            page.act(lambda: page.driver.find_element(By.ID, "put").send_keys(Keys.ENTER))
            line = page.driver.find_element(By.ID, "put-line").text
            unsaved = "保存されていません" if language == "ja" else "not saved yet"
            check_equal(unsaved in line and "PROG" in line, True, "the put's line: " + line)
            check_equal(page.driver.find_element(By.ID, "unsaved-line").get_attribute("role"), "status", "the unsaved line's role")
            focused = page.driver.switch_to.active_element
            check_equal(focused.get_attribute("id"), "download-put", "the focus after the put")
            within = page.js("const r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight", focused)
            check_equal(within, True, "the download beside Put in the window")
            image = page.download(lambda: focused.send_keys(Keys.ENTER), "sample.d88")
            shutil.copy(fixture("sample.d88"), folder)
            check_equal(native("d88put", ["sample.d88", "PROG"], folder)[0], 0, "the native put")
            check_equal(image == open(os.path.join(folder, "sample.d88"), "rb").read(), True, "the download beside Put holds the put")
            check_equal(page.js("return document.documentElement.hasAttribute('data-unsaved')"), False, "data-unsaved after its download")
        finally:
            page.close()
    test(f"a put by the keyboard ({put_language}): the line says it is not saved yet, the focus on the download beside Put")(run_put_keys)


for sectors_language, sectors_width in (("en-US", 1280), ("ja", 1280), ("en-US", 400)):
    def run_sectors(language=sectors_language, width=sectors_width):
        folder = tempfile.mkdtemp(dir=work)
        edit = put_file(folder, "PROG", edited("sample.d88", 0, "PROG"))
        page = language_page(language, width)
        try:
            page.open(fixture("sample.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
            cell = page.driver.find_element(By.CSS_SELECTOR, "#dry-run tr[data-cut='PROG'] td:nth-child(4)")
            summary = cell.find_element(By.TAG_NAME, "summary").text
            count = len(re.findall(r"\d+/\d+/\d+/\d+", cell.get_attribute("textContent")))
            words = f"{count} セクタ" if language == "ja" else f"{count} sectors on tracks 0–"
            check_equal(count > 20 and words in summary, True, f"the summary of {count} sectors: {summary}")
            lines = page.js("const c = arguments[0]; return c.getBoundingClientRect().height / parseFloat(getComputedStyle(c).lineHeight)", cell)
            check_equal(lines < 3, True, f"the sectors' cell, closed, {lines} lines high")
            if width > 640:
                what = page.js("""const c = document.querySelector("#dry-run tr[data-cut='PROG'] td:nth-child(3)");
                    return c.getBoundingClientRect().width / parseFloat(getComputedStyle(c).fontSize)""")
                check_equal(what >= 10, True, f"the result column {what} characters wide")
            else:
                no_sideways(page, "the dry run")
        finally:
            page.close()
    test(f"the dry run ({sectors_language}, {sectors_width} px): the sectors changed said by track, each behind a disclosure")(run_sectors)


@test("after a put: the download is said to be a copy the user puts over the file; the details name the user's files")
def save_words():
    folder = tempfile.mkdtemp(dir=work)
    edit = put_file(folder, "PROG", edited("sample.d88", 0, "PROG"))
    too_long = put_file(folder, "DRIVER.bin", b"\x01" * 5000)
    for language, says, never in (("en-US", ["downloads the edited disk image as sample.d88", "copy the download over it"], "save over it"),
                                  ("ja", ["ダウンロードします", "上書きコピー"], "上書き保存するまで")):
        page = language_page(language)
        try:
            page.open(fixture("sample.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(too_long))
            details = "".join(page.messages())
            check_equal("DRIVER.bin" in details and "edits" not in details, True, "the files named in the details: " + details)
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(edit))
            page.act(lambda: page.driver.find_element(By.ID, "put").click())
            line = page.driver.find_element(By.ID, "unsaved-line").text
            for words in says:
                check_equal(words in line, True, f"{words!r} in: {line}")
            check_equal(never in line, False, "the unsaved line: " + line)
        finally:
            page.close()


@test("the map of a 2D disk in one 1280x900 window; details beside the cell's side on hover, tap and keys")
def map_window():
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    with opened_page() as page:
        page.driver.set_window_size(1280, 900)
        page.open(fixture("sample.d88"))
        size = page.js("const b = document.getElementById('map').getBoundingClientRect(); return [b.width, b.height]")
        view = page.js("return [innerWidth, innerHeight]")
        check_equal(size[0] <= view[0] and size[1] <= view[1], True, f"the map {size} within the window {view}")

        def details_beside(cell, how):
            page.wait(lambda: page.driver.find_element(By.ID, "cell-details").is_displayed(), "the details " + how)
            at = page.js("""const c = arguments[0].closest('.side').getBoundingClientRect(), d = document.getElementById('cell-details').getBoundingClientRect();
                const cell = arguments[0].getBoundingClientRect();
                return [Math.max(0, d.left - c.right, c.left - d.right), Math.max(0, d.top - cell.bottom, cell.top - d.bottom),
                        d.top >= 0 && d.bottom <= innerHeight && d.left >= 0 && d.right <= innerWidth];""", cell)
            check_equal(at[0] < 40 and at[1] < 40 and at[2], True, f"the details {how}: {at}")
            said = page.driver.find_element(By.ID, "cell-details").text
            check_equal(f"Track {cell.get_attribute('data-track')}, record {int(cell.get_attribute('data-index')) + 1}" in said,
                        True, f"the details {how} name the cell: {said}")

        focused = lambda: page.js("const c = document.activeElement; return [Number(c.dataset.track), Number(c.dataset.index)]")
        stops = lambda: page.js("return document.querySelectorAll('#map [tabindex]').length")
        # The map is one stop of the Tab key: its first cell, until another is moved to or tapped.
        page.js("document.getElementById('download-all').focus()")
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        check_equal(focused(), [0, 0], "Tab to the map")
        cells = page.driver.find_elements(By.CSS_SELECTOR, "#map .cell")
        target = cells[len(cells) // 2]
        page.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", target)
        ActionChains(page.driver).move_to_element(target).perform()
        details_beside(target, "on hover")
        target = cells[-1]
        page.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", target)
        target.click()
        details_beside(target, "on a tap")
        check_equal(focused(), [79, 15], "the cell tapped, focused")
        # Keys: Tab reaches the cell tapped; Left, Up, Right and Down move as the map is laid out.
        page.js("document.getElementById('download-all').focus()")
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        check_equal(focused(), [79, 15], "Tab back to the map")
        for key, place in ((Keys.ARROW_LEFT, [79, 14]), (Keys.ARROW_UP, [77, 14]), (Keys.ARROW_RIGHT, [77, 15]), (Keys.ARROW_DOWN, [79, 15])):
            ActionChains(page.driver).send_keys(key).perform()
            check_equal(focused(), place, "after " + repr(key))
            check_equal(stops(), 1, "the map's stops of the Tab key after " + repr(key))
        details_beside(page.driver.switch_to.active_element, "on keyboard focus")
        names = page.js("return [...document.querySelectorAll('#map .cell')].every((c) => c.getAttribute('aria-label'))")
        check_equal(names, True, "every cell named")
        # A cell is pressed as a button is: Enter and Space show the details
        # Escape took away, and Space scrolls nothing.
        shown = lambda: page.driver.find_element(By.ID, "cell-details").is_displayed()
        for press in (Keys.ENTER, Keys.SPACE):
            ActionChains(page.driver).send_keys(Keys.ESCAPE).perform()
            check_equal(shown(), False, "the details after Escape")
            page.js("scrollTo(0, 0)")
            ActionChains(page.driver).send_keys(press).perform()
            check_equal([shown(), page.js("return scrollY")], [True, 0], "the details and the page's scroll after " + repr(press))
        ActionChains(page.driver).double_click(target).perform()
        check_equal(page.js("return String(getSelection())"), "", "the text a double click on a cell selects")
        # The map drawn again in another language: Tab still reaches the cell last moved to.
        Select(page.driver.find_element(By.ID, "language")).select_by_value("ja")
        page.js("document.getElementById('download-all').focus()")
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        check_equal([focused(), stops()], [[79, 15], 1], "Tab to the map drawn again in another language")


for keys_language, keys_width in (("en-US", 1280), ("ja", 400)):
    def run_details_place(language=keys_language, width=keys_width):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        page = language_page(language, width)
        try:
            page.driver.set_window_size(width, 800)
            page.open(fixture("sample.d88"))
            hovered = page.driver.find_element(By.CSS_SELECTOR, "#map .cell[data-track='2'][data-index='3']")
            page.driver.execute_script("arguments[0].scrollIntoView({block: 'start'})", hovered)
            page.js("document.addEventListener('mousemove', (e) => { window.testPointer = [e.clientX, e.clientY]; })")
            ActionChains(page.driver).move_to_element(hovered).perform()
            hovered.click()
            # Down to the cell at the window's bottom edge; the pointer rests where it was.
            for _ in range(4 if width < 640 else 12):
                ActionChains(page.driver).send_keys(Keys.ARROW_DOWN).perform()
            page.driver.execute_script("arguments[0].scrollIntoView({block: 'end'})", page.driver.switch_to.active_element)
            for key in (Keys.ARROW_UP, Keys.ARROW_DOWN):
                ActionChains(page.driver).send_keys(key).perform()
            focused = page.driver.switch_to.active_element
            # The browser says the resting pointer is over another cell as the map moves under it.
            page.js("""const [clientX, clientY] = window.testPointer;
                arguments[0].dispatchEvent(new MouseEvent('mouseover', {bubbles: true, clientX, clientY}));""", hovered)
            said = page.driver.find_element(By.ID, "cell-details").text
            track, index = focused.get_attribute("data-track"), int(focused.get_attribute("data-index"))
            named = f"トラック {track}、レコード {index + 1}" if language == "ja" else f"Track {track}, record {index + 1}"
            check_equal(named in said, True, "the details of the keyboard's cell: " + said)
            place = page.js("""const d = document.getElementById('cell-details').getBoundingClientRect(), f = arguments[0];
                const next = document.querySelector(`#map .cell[data-track="${Number(f.dataset.track) + 2}"][data-index="${f.dataset.index}"]`);
                const over = (c) => { const r = c.getBoundingClientRect();
                  return r.left < d.right && d.left < r.right && r.top < d.bottom && d.top < r.bottom; };
                return [d.top >= 0 && d.bottom <= innerHeight && d.left >= 0 && d.right <= innerWidth,
                        next ? over(next) : false, over(f),
                        [...f.closest('.side').parentNode.parentNode.querySelectorAll(`.side[data-side="${f.closest('.side').dataset.side}"] .cell`)]
                            .filter(over).length];""", focused)
            check_equal(place[:3], [True, False, False], f"the details within the window, off the next row's cell and the cell: {place}")
            if width > 640:
                check_equal(place[3], 0, "cells of the side under the details")
            # The pointer moved: its cell's details.
            other = page.driver.find_element(By.CSS_SELECTOR, f"#map .cell[data-track='{track}'][data-index='{max(0, index - 2)}']")
            ActionChains(page.driver).move_to_element(other).perform()
            said = page.driver.find_element(By.ID, "cell-details").text
            named = f"レコード {max(0, index - 2) + 1}" if language == "ja" else f"record {max(0, index - 2) + 1}"
            check_equal(named in said, True, "the details of the cell pointed at: " + said)
        finally:
            page.close()
    test(f"the map ({keys_language}, {keys_width} px): the details within the window, off the next row, the keyboard's until the pointer moves")(run_details_place)


def lying_zip(path, entries):
    """A zip of `entries` ({name: bytes}) and then MUS01, whose sizes say 100
    bytes and which holds 1 MiB: both its headers' sizes rewritten."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)
        z.writestr("MUS01", b"\x02" * (1 << 20))
    data = bytearray(open(path, "rb").read())
    real = (1 << 20).to_bytes(4, "little")
    at = data.find(real)
    while at >= 0:
        data[at:at + 4] = (100).to_bytes(4, "little")
        at = data.find(real, at + 4)
    open(path, "wb").write(bytes(data))
    return path


@test("zips: an entry larger than any block is refused before it is unpacked, one lying about its size stopped")
def zip_limits():
    folder = tempfile.mkdtemp(dir=work)
    archive = os.path.join(folder, "bomb.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("PROG", edited("sample.d88", 0, "PROG"))
        z.writestr("MUS00", b"\0" * (64 << 20))
    liar = lying_zip(os.path.join(folder, "liar.zip"), {})
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys("\n".join([archive, liar])))
        said = page.driver.find_element(By.ID, "put-problems").text
        check_equal("bomb.zip: MUS00" in said and "liar.zip: MUS01" in said, True, "the refusals: " + said)
        check_equal(page.dry_run(), {"PROG": ["put", page.dry_run()["PROG"][1]]}, "the block put")
        heap = page.js("return performance.memory ? performance.memory.usedJSHeapSize : 0")
        check_equal(heap < (48 << 20), True, f"the page's memory after the zips: {heap}")


@test("zips: one lying about an entry's size is not used at all; two entries of one name are both refused; thousands of other files are left out with a word")
def zip_trust():
    folder = tempfile.mkdtemp(dir=work)
    prog = edited("sample.d88", 0, "PROG")
    # A good PROG first, then an entry whose sizes say 100 bytes and which
    # holds 1 MiB: after the lie, nothing of the zip can be trusted.
    liar = lying_zip(os.path.join(folder, "liar.zip"), {"PROG": prog})
    twice = os.path.join(folder, "twice.zip")
    with zipfile.ZipFile(twice, "w") as z:
        z.writestr("a/MUS02", edited("sample.d88", 0, "MUS02"))
        z.writestr("b/MUS02", edited("sample.d88", 0, "MUS02"))
        z.writestr("MUS05", edited("sample.d88", 0, "MUS05"))
    many = os.path.join(folder, "many.zip")
    with zipfile.ZipFile(many, "w") as z:
        for i in range(4000):
            z.writestr(f"notes/{i:04}.txt", b"note")
        z.writestr("PROG", prog)
    with opened_page() as page:
        page.open(fixture("sample.d88"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(liar))
        said = page.visible_text()
        check_equal("nothing of liar.zip was used" in said, True, "the liar's refusal: " + said)
        check_equal(page.dry_run(), {}, "the blocks taken from the liar")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(twice))
        said = page.visible_text()
        check_equal("twice.zip holds 2 files named MUS02; none of them was used." in said, True,
                    "the refusal of the two: " + said)
        check_equal(sorted(page.dry_run()), ["MUS05"], "the blocks taken from the zip of two")
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(many))
        said = page.visible_text()
        check_equal(sorted(page.dry_run()), ["PROG"], "the block of the zip of many files: " + said)
        check_equal("many.zip: 4000 files that are no block were left out: notes/0000.txt, notes/0001.txt, notes/0002.txt, …." in said,
                    True, "the files left out: " + said)


@test("a block with data past what its cut took is refused with the bytes the block has")
def no_place_words():
    folder = tempfile.mkdtemp(dir=work)
    data = bytearray(4096)
    data[3000] = 1
    block = put_file(folder, "MUS02", bytes(data))
    with opened_page() as page:
        page.open(fixture("damaged.d88"))
        page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(block))
        said = page.visible_text()
        check_equal(("past the 1,480 bytes" in said, "3,000" in said), (True, False), "the refusal: " + said)


@test("two files dropped: two disks are refused with a word, blocks are all taken")
def two_dropped():
    folder = tempfile.mkdtemp(dir=work)
    blocks = [put_file(folder, "PROG", edited("sample.d88", 0, "PROG")), put_file(folder, "mus05.bin", edited("sample.d88", 0, "MUS05"))]
    with opened_page() as page:
        page.drop("#drop", [fixture("sample.d88"), fixture("damaged.d88")])
        line = page.driver.find_element(By.ID, "file-line").text
        check_equal("sample.d88" in line and "damaged.d88" in line and "one disk at a time" in line, True, "the refusal: " + line)
        check_equal(page.report(), {}, "a report")
        page.open(fixture("sample.d88"))
        page.drop("#drop", blocks)
        check_equal(sorted(page.dry_run()), ["MUS05", "PROG"], "the blocks dropped")


@test("axe-core: no serious or critical violation in any state of the page, in both languages")
def accessible():
    folder = tempfile.mkdtemp(dir=work)
    good = put_file(folder, "PROG", edited("sample.d88", 0, "PROG"))
    bad = put_file(folder, "DRIVER", b"\x01" * 5000)
    problems = []
    for language in ("en-US", "ja"):
        page = Page(language)
        pages.append(page)
        try:
            problems += axe_problems(page, language + " empty")
            page.open(fixture("notes.txt"))
            problems += axe_problems(page, language + " not a disk")
            page.open(fixture("three.d88"))
            problems += axe_problems(page, language + " report and map")
            page.choose_image(2)
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys("\n".join([good, bad])))
            problems += axe_problems(page, language + " refused dry run")
            page.open(fixture("sample.d88"))
            page.act(lambda: page.driver.find_element(By.ID, "blocks").send_keys(good))
            page.driver.find_element(By.CSS_SELECTOR, "#map .cell").click()
            problems += axe_problems(page, language + " dry run and details")
            page.act(lambda: page.driver.find_element(By.ID, "put").click())
            page.driver.find_element(By.ID, "details").click()
            problems += axe_problems(page, language + " unsaved, details open")
        finally:
            page.close()
    check_equal(problems, [], "the violations")


@test("no network request, no refused content, no script error")
def quiet():
    for page in pages:
        for url in page.requests:
            if url != PAGE_URL and not url.startswith("blob:"):
                raise AssertionError("a request for " + url)
        for entry in page.console:
            if entry["level"] == "SEVERE" or "Content Security Policy" in entry["message"]:
                raise AssertionError("the browser said: " + entry["message"])
    if not pages or not any(page.requests for page in pages):
        raise AssertionError("no request was logged at all: the log is not read")


for run in TESTS:
    run()
ready = [page.ready_seconds for page in pages]
print(f"d88cut.html: {os.path.getsize(os.path.join(page_dir, 'd88cut.html'))} bytes; "
      f"opened to data-ready in {min(ready):.3f} to {max(ready):.3f} s")
failed = sum(1 for _, error in results if error)
print(f"{len(results) - failed} passed, {failed} failed")
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
