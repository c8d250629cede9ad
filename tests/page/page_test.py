#!/usr/bin/env python3
"""The join page (qihe-join.html) in a real headless Chromium, opened from
file://, with the sets qihe-split writes.

    page_test.py PAGE QIHE_SPLIT [unittest arguments]

Runs under Debian's python3-selenium and chromium-driver. Every request the
browser would make goes to a proxy on 127.0.0.1 that counts them: the page
must make none. Set QIHE_PAGE_BIG=0 to leave out the 1 GiB set.
"""
import hashlib
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

PAGE = SPLIT = None


class CountingProxy:
    """A listener that takes every connection made to it and counts them."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        threading.Thread(target=self._serve, daemon=True).start()

    # Chromium's own services (clock, component updates, accounts), which it
    # calls whatever page it shows.
    BROWSER_HOSTS = re.compile(r"^\S+ (https?://)?[^/ ]*\b(google\.com|googleapis\.com|gvt1\.com)[:/ ]")

    def page_requests(self):
        return [r for r in self.requests if not self.BROWSER_HOSTS.match(r)]

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(2)
            try:
                first = conn.recv(200).split(b"\r\n")[0].decode(errors="replace")
            except OSError:
                first = "?"
            self.requests.append(first)
            conn.close()


def start_browser(language, downloads, proxy):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # Chromium's sandbox can't start as root; anyone else keeps it.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    for arg in ("--headless=new", "--disable-dev-shm-usage", f"--lang={language}",
                f"--proxy-server=http://127.0.0.1:{proxy.port}", "--proxy-bypass-list=<-loopback>",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path="/usr/bin/chromedriver")
    driver = webdriver.Chrome(options=options, service=service)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def split(source, out, *options):
    subprocess.run([SPLIT, "--out", str(out), "split", *options, str(source)], check=True,
                   stdout=subprocess.DEVNULL)
    return out / source.name.rsplit(".", 1)[0]


def random_file(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class PageDriving:
    """Drives the page in the browser of the test class it is mixed into,
    through the steps that class gives: script(source), what the page's
    script returns; load(url); pick(files), with the page's file input."""

    def state(self, key):
        return self.script(f"return window.qihePage && window.qihePage.{key}")

    def wait_for(self, phases, seconds=120):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            phase = self.state("phase")
            if phase in phases:
                return phase
            time.sleep(0.05)
        self.fail(f"the page stayed at {self.state('phase')!r}, not {phases}")

    def open_with(self, files):
        self.load(PAGE.as_uri())
        self.wait_for({"ready"})
        self.pick(files)
        self.wait_for({"picked"})
        return self.state("sets"), self.state("strays")

    def join(self, set_index=0):
        self.script(f'document.querySelectorAll("#sets button")[{set_index}].click()')
        self.wait_for({"joining", "joined", "failed"})
        return self.wait_for({"joined", "failed"}, seconds=600)


class JoinCases(PageDriving):
    """The cases: what the page does in every browser, for a test class that also
    gives download(), the downloaded joined file, and assert_no_request().
    A browser that says why a file gone since it was picked can't be read
    sets names_a_gone_file."""
    names_a_gone_file = True

    def lang(self):
        return "en" if self.language.startswith("en") else "zh_CN"

    def program_lines(self, part, lang):
        """The lines `qihe-split merge` writes about the set of `part`."""
        run = subprocess.run([SPLIT, "merge", str(part)], capture_output=True, text=True,
                             env=dict(os.environ, QIHE_LANG=lang))
        self.assertNotEqual(run.returncode, 0)
        return [line for line in run.stdout.splitlines() + run.stderr.splitlines() if line]

    def test_sets_joined_byte_for_byte(self):
        # Both namings, each with its checksum files; a file of no set is named.
        for options in ([], ["--volumes"]):
            with self.subTest(options=options):
                work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
                source = random_file(work / "报告.zip", 2_500_003)
                folder = split(source, work / "parts", "--count", "3", *options)
                stray = random_file(folder / "notes.txt", 10)
                files = sorted(folder.iterdir())
                sets, strays = self.open_with(files)
                self.assertEqual([s["name"] for s in sets], ["报告.zip"])
                self.assertEqual(sorted(sets[0]["files"]),
                                 sorted(f.name for f in files if f != stray))
                self.assertEqual(strays, ["notes.txt"])
                self.assertEqual(self.join(), "joined", self.state("log"))
                self.assertTrue(self.script(
                    'return document.getElementById("cancel").offsetParent === null'))
                checks = [f.name for f in files if f.suffix == ".crc"]
                self.assertEqual(len(checks), 1)
                self.assertIn(checks[0], self.state("log"))  # checked against it
                self.assertEqual(digest(self.download()), digest(source))
                self.assert_no_request()

    def test_damaged_part_named_as_the_program_names_it(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.bin", 1_000_000)
        folder = split(source, work / "parts", "--count", "4")
        part = folder / "a_part2.bin"
        with open(part, "r+b") as f:
            f.seek(1000)
            f.write(b"\xff" if f.read(1) != b"\xff" else b"\x00")
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "failed")
        page = self.state("log").splitlines()
        program = [line.replace(str(folder) + "/", "")
                   for line in self.program_lines(folder / "a_part1.bin", self.lang())]
        damaged = [line for line in program if line.endswith(" a_part2.bin")]
        self.assertEqual(len(damaged), 1, program)
        self.assertIn(damaged[0], page)
        self.assertFalse(self.state("joined"))

    def test_part_gone_after_it_was_picked_is_named(self):
        # Parts of several of the page's read blocks, read ahead of the
        # engine: a part removed after the pick fails the join, named.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.bin", 100_000_003)
        folder = split(source, work / "parts", "--count", "3")
        self.open_with(sorted(folder.iterdir()))
        (folder / "a_part2.bin").unlink()
        self.assertEqual(self.join(), "failed")
        if self.names_a_gone_file:
            gone = {"en": "no such file or folder", "zh_CN": "文件或文件夹不存在"}[self.lang()]
            self.assertIn(f"a_part2.bin ({gone})", self.state("log"))
        else:
            self.assertIn("a_part2.bin", self.state("log"))
        self.assertFalse(self.state("joined"))

    def test_part_saved_under_a_browsers_name_is_found(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.zip", 300_001)
        folder = split(source, work / "parts", "--count", "3")
        (folder / "a_part2.zip").rename(folder / "a_part2 (1).zip")
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "joined", self.state("log"))
        self.assertIn("a_part2 (1).zip", self.state("log"))
        self.assertEqual(digest(self.download()), digest(source))

    def test_lost_part_rebuilt_from_recovery_part(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.zip", 3_000_001)
        folder = split(source, work / "parts", "--count", "3", "--recovery", "1")
        (folder / "a_part2.zip").unlink()
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "joined", self.state("log"))
        self.assertIn("a_part2.zip", self.state("log"))
        self.assertEqual(digest(self.download()), digest(source))
        self.also_saved(source)
        self.assert_no_request()

    def also_saved(self, source):
        """Where the browser saves in a way of its own too, saves the joined
        file of `source` that way as well."""


class PageTest(JoinCases, unittest.TestCase):
    language = "en-US"

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="qihe-page-"))
        cls.downloads = cls.tmp / "downloads"
        cls.downloads.mkdir()
        cls.proxy = CountingProxy()
        cls.driver = start_browser(cls.language, cls.downloads, cls.proxy)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- driving the page ----

    def script(self, source):
        return self.driver.execute_script(source)

    def load(self, url):
        self.driver.get(url)

    def pick(self, files):
        self.driver.find_element(By.ID, "files").send_keys("\n".join(str(f) for f in files))

    def download(self):
        """Saves the joined file by the download the page offers where the
        browser can't write files; gives the downloaded file."""
        self.driver.execute_script("delete window.showSaveFilePicker")
        name = self.state("joined")["name"]
        target = self.downloads / name
        if target.exists():
            target.unlink()
        self.driver.find_element(By.ID, "save").click()
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if target.exists() and not list(self.downloads.glob("*.crdownload")):
                return target
            time.sleep(0.05)
        self.fail(f"{name} was not downloaded")

    def assert_no_request(self):
        self.assertEqual(self.proxy.page_requests(), [], "the page made a request")
        entries = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertEqual(entries, [])
        refused = [e["message"] for e in self.driver.get_log("browser")
                   if "Content Security Policy" in e["message"]]
        self.assertEqual(refused, [], "the page tried what its policy forbids")

    def also_saved(self, source):
        # Where the browser can write files, the joined file is streamed into
        # the one the user chose (here a stand-in that takes the chunks).
        self.driver.execute_script('''
            window.chunks = [];
            window.showSaveFilePicker = async (options) => ({
              name: options.suggestedName,
              createWritable: async () => new WritableStream({
                write(chunk) { window.chunks.push(new Uint8Array(chunk)); },
              }),
            });''')
        self.driver.find_element(By.ID, "save").click()
        end = time.monotonic() + 60
        while not self.state("saved") and time.monotonic() < end:
            time.sleep(0.05)
        streamed = self.driver.execute_async_script('''
            const done = arguments[0];
            const whole = new Blob(window.chunks);
            whole.arrayBuffer().then((b) => crypto.subtle.digest("SHA-256", b)).then((h) =>
                done([window.chunks.length, Array.from(new Uint8Array(h),
                      (x) => x.toString(16).padStart(2, "0")).join("")]));''')
        self.assertGreater(streamed[0], 1)  # in pieces, not one copy of the whole
        self.assertEqual(streamed[1], digest(source))

    # ---- the cases Chromium alone is put through ----

    def test_lost_part_of_a_large_set_rebuilt(self):
        # Members of several of the page's read blocks: the rebuild reads
        # every member a stripe at a time, not one file after another.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "big.bin", 240_000_007)
        folder = split(source, work / "parts", "--count", "4", "--recovery", "1")
        (folder / "big_part3.bin").unlink()
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "joined", self.state("log"))
        self.assertEqual(digest(self.download()), digest(source))

    def test_page_is_one_small_file_that_forbids_connections(self):
        text = PAGE.read_text(encoding="utf-8")
        self.assertLess(PAGE.stat().st_size, 1 << 20)
        self.assertNotRegex(text, r"<(script|link|img|iframe)[^>]*\b(src|href)=")
        self.driver.get(PAGE.as_uri())
        policy = self.driver.execute_script(
            "return document.querySelector('meta[http-equiv=Content-Security-Policy]').content")
        for directive in ("default-src 'none'", "connect-src 'none'"):
            self.assertIn(directive, policy)
        # The policy is enforced: a request from the page is refused, never made.
        refused = self.driver.execute_async_script("""
            const done = arguments[0];
            fetch('http://example.com/').then(() => done('sent'), () => done('refused'));""")
        self.assertEqual(refused, "refused")
        self.assertEqual(self.proxy.page_requests(), [])
        self.driver.get_log("browser")  # the refusal above is expected

    def test_split_writes_the_page_beside_the_set(self):
        # qihe-split finds the page beside itself (the build tree) and copies
        # it into the set's folder; opened there, it joins that set.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.zip", 700_001)
        folder = split(source, work / "parts", "--count", "2", "--volumes", "--page")
        page = folder / "qihe-join.html"
        self.assertEqual(page.read_bytes(), PAGE.read_bytes())
        self.driver.get(page.as_uri())
        self.wait_for({"ready"})
        self.driver.find_element(By.ID, "files").send_keys(
            "\n".join(str(f) for f in sorted(folder.iterdir()) if f != page))
        self.wait_for({"picked"})
        self.assertEqual(self.join(), "joined", self.state("log"))
        self.assertEqual(digest(self.download()), digest(source))
        # A copy of the program with no page beside it refuses before it splits.
        alone = work / "alone"
        alone.mkdir()
        shutil.copy(SPLIT, alone)
        run = subprocess.run([alone / "qihe-split", "--out", work / "other", "split", "--count",
                              "2", "--page", source], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("qihe-join.html", run.stderr)
        self.assertFalse((work / "other").exists())

    @unittest.skipIf(os.environ.get("QIHE_PAGE_BIG") == "0", "QIHE_PAGE_BIG=0")
    def test_gib_set_joined_in_bounded_memory(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = work / "big.bin"
        with open(source, "wb") as f:
            block = os.urandom(1 << 20)
            for i in range(1024):
                f.write(block[i:] + block[:i])
        folder = split(source, work / "parts", "--size", "200MB")
        source.unlink()
        self.open_with(sorted(folder.iterdir()))
        # Cancelled once it has started: nothing joined, and the page joins afresh after.
        self.driver.find_element(By.CSS_SELECTOR, "#sets button").click()
        end = time.monotonic() + 60
        while not self.state("done") and time.monotonic() < end:
            time.sleep(0.02)
        self.driver.find_element(By.ID, "cancel").click()
        self.assertEqual(self.wait_for({"cancelled"}), "cancelled")
        self.assertFalse(self.state("joined"))
        self.assertFalse(self.driver.find_element(By.ID, "save").is_displayed())
        self.open_with(sorted(folder.iterdir()))
        time.sleep(1)
        before = browser_memory(self.driver)
        peak = [0]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], browser_memory(self.driver))
                time.sleep(0.2)
        sampler = threading.Thread(target=sample)
        start = time.monotonic()
        sampler.start()
        try:
            phase = self.join()
        finally:
            stop.set()
            sampler.join()
        seconds = time.monotonic() - start
        self.assertEqual(phase, "joined", self.state("log"))
        self.assertEqual(self.state("joined")["size"], 1 << 30)
        growth = peak[0] - before
        print(f"\n1 GiB set joined and checked in {seconds:.1f} s; the renderers' memory "
              f"{before >> 20} MiB before, at most {peak[0] >> 20} MiB during", file=sys.stderr)
        # The set is never held: what grows is the reads' garbage, which the
        # worker's collector frees as it goes. A join that held the joined
        # file, or a part per read, would not stay under it.
        self.assertLess(growth, 768 << 20)
        self.assert_no_request()


class ChinesePageTest(PageTest):
    """The same page in Chinese: the browser's language picks the catalog."""
    language = "zh-CN"

    test_gib_set_joined_in_bounded_memory = None
    test_page_is_one_small_file_that_forbids_connections = None
    test_lost_part_rebuilt_from_recovery_part = None
    test_split_writes_the_page_beside_the_set = None


def browser_memory(driver):
    """The resident memory of the browser's renderer processes (the page and
    its worker), in bytes: every process under chromedriver started with
    --type=renderer."""
    root = driver.service.process.pid
    children, total = {}, 0
    for proc in pathlib.Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                ppid = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(proc.name))
            except (OSError, IndexError, ValueError):
                pass
    todo = list(children.get(root, []))
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            cmdline = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
            if b"--type=renderer" in cmdline:
                for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


if __name__ == "__main__":
    PAGE = pathlib.Path(sys.argv[1]).resolve()
    SPLIT = str(pathlib.Path(sys.argv[2]).resolve())
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
