#!/usr/bin/env python3
"""The join page (qihe-join.html) in a real headless Firefox, opened from
file://, with the sets qihe-split writes: the second browser beside
page_test.py's Chromium, driven over Marionette (marionette.py).

    firefox_test.py PAGE QIHE_SPLIT [unittest arguments]

Firefox has no showSaveFilePicker, so the joined file is saved the way most
receivers get it: as a download. Every request Firefox makes goes to a proxy
on 127.0.0.1 that counts them; with Firefox's own background services off,
it must count none at all.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402
from marionette import Firefox, MarionetteError  # noqa: E402
from page_test import CountingProxy, digest, random_file, split  # noqa: E402

PAGE = None


class FirefoxPageTest(unittest.TestCase):
    language = "en-US"

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="qihe-firefox-"))
        cls.downloads = cls.tmp / "downloads"
        cls.downloads.mkdir()
        cls.proxy = CountingProxy()
        cls.ff = None
        try:
            cls.ff = Firefox(language=cls.language, downloads=cls.downloads,
                             proxy_port=cls.proxy.port)
            cls.check_proxy()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def check_proxy(cls):
        """The proxy sees what Firefox sends: else "no request" would prove nothing."""
        try:
            cls.ff.get("http://qihe.invalid/")
        except MarionetteError:
            pass  # the proxy answers nothing
        end = time.monotonic() + 30
        while not any("qihe.invalid" in r for r in cls.proxy.requests):
            if time.monotonic() > end:
                raise AssertionError(f"Firefox bypassed the proxy: {cls.proxy.requests}")
            time.sleep(0.05)
        cls.proxy.requests.clear()

    @classmethod
    def tearDownClass(cls):
        if cls.ff:
            cls.ff.quit()
        cls.proxy.sock.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- driving the page ----

    def state(self, key):
        return self.ff.script(f"return window.qihePage && window.qihePage.{key}")

    def wait_for(self, phases, seconds=120):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            phase = self.state("phase")
            if phase in phases:
                return phase
            time.sleep(0.05)
        self.fail(f"the page stayed at {self.state('phase')!r}, not {phases}")

    def open_with(self, files):
        self.ff.get(PAGE.as_uri())
        self.wait_for({"ready"})
        self.ff.send_keys(self.ff.find("#files"), "\n".join(str(f) for f in files))
        self.wait_for({"picked"})
        return self.state("sets"), self.state("strays")

    def join(self):
        self.ff.click(self.ff.find("#sets button"))
        self.wait_for({"joining", "joined", "failed"})
        return self.wait_for({"joined", "failed"}, seconds=300)

    def download(self):
        """Saves the joined file with #save, which downloads it here; gives
        the downloaded file once Firefox has finished writing it."""
        self.assertEqual(self.ff.script("return typeof window.showSaveFilePicker"), "undefined",
                         "this Firefox can write files: the save below would open a picker")
        joined = self.state("joined")
        target = self.downloads / joined["name"]
        if target.exists():
            target.unlink()
        self.ff.click(self.ff.find("#save"))
        end = time.monotonic() + 60
        while time.monotonic() < end:
            if (target.exists() and target.stat().st_size == joined["size"]
                    and not list(self.downloads.glob("*.part"))):
                return target
            time.sleep(0.05)
        self.fail(f"{joined['name']} was not downloaded: {os.listdir(self.downloads)}")

    def policy_messages(self):
        """What the browser's console says of the page's Content-Security-
        Policy since it was last asked."""
        self.ff.chrome()
        try:
            messages = self.ff.script("""
                const all = Services.console.getMessageArray() || [];
                Services.console.reset();
                return all.map((m) => m.message);""")
        finally:
            self.ff.chrome(False)
        return [m for m in messages if "Content-Security-Policy" in m]

    def assert_no_request(self):
        self.assertEqual(self.proxy.requests, [], "a request left the browser")
        self.assertEqual(self.ff.script(
            "return performance.getEntriesByType('resource').map(e => e.name)"), [])
        self.assertEqual(self.policy_messages(), [], "the page tried what its policy forbids")

    # ---- the cases ----

    def test_sets_joined_byte_for_byte(self):
        # Both namings, each with its checksum file; a file of no set is named.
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
                checks = [f.name for f in files if f.suffix == ".crc"]
                self.assertEqual(len(checks), 1)
                self.assertIn(checks[0], self.state("log"))
                self.assertEqual(digest(self.download()), digest(source))
                self.assert_no_request()

    def test_damaged_part_named_as_the_program_names_it(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.bin", 1_000_000)
        folder = split(source, work / "parts", "--count", "4")
        with open(folder / "a_part2.bin", "r+b") as f:
            f.seek(1000)
            f.write(b"\xff" if f.read(1) != b"\xff" else b"\x00")
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "failed")
        run = subprocess.run([page_test.SPLIT, "merge", str(folder / "a_part1.bin")],
                             capture_output=True, text=True,
                             env=dict(os.environ, QIHE_LANG="en" if self.language == "en-US"
                                      else "zh_CN"))
        self.assertNotEqual(run.returncode, 0)
        program = (run.stdout + run.stderr).replace(str(folder) + "/", "").splitlines()
        damaged = [line for line in program if line.endswith(" a_part2.bin")]
        self.assertEqual(len(damaged), 1, program)
        self.assertIn(damaged[0], self.state("log").splitlines())
        self.assertFalse(self.state("joined"))

    def test_part_gone_after_it_was_picked_is_named(self):
        # Firefox fails the read of such a file with an AbortError, not
        # Chromium's NotFoundError: the join still fails with the part named.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.bin", 100_000_003)
        folder = split(source, work / "parts", "--count", "3")
        self.open_with(sorted(folder.iterdir()))
        (folder / "a_part2.bin").unlink()
        self.assertEqual(self.join(), "failed")
        self.assertIn("a_part2.bin", self.state("log"))
        self.assertFalse(self.state("joined"))

    def test_lost_part_rebuilt_from_recovery_part(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=self.tmp))
        source = random_file(work / "a.zip", 3_000_001)
        folder = split(source, work / "parts", "--count", "3", "--recovery", "1")
        (folder / "a_part2.zip").unlink()
        self.open_with(sorted(folder.iterdir()))
        self.assertEqual(self.join(), "joined", self.state("log"))
        self.assertIn("a_part2.zip", self.state("log"))
        self.assertEqual(digest(self.download()), digest(source))
        self.assert_no_request()

    def test_request_from_the_page_is_refused(self):
        self.ff.get(PAGE.as_uri())
        self.wait_for({"ready"})
        refused = self.ff.async_script("""
            const done = arguments[0];
            fetch('http://example.com/').then(() => done('sent'), () => done('refused'));""")
        self.assertEqual(refused, "refused")
        self.assertEqual(self.proxy.requests, [])
        self.assertEqual(len(self.policy_messages()), 1)  # the refusal, said once


class ChineseFirefoxPageTest(FirefoxPageTest):
    """The same page in Chinese: Firefox's language picks the catalog."""
    language = "zh-CN"

    test_lost_part_rebuilt_from_recovery_part = None
    test_part_gone_after_it_was_picked_is_named = None
    test_request_from_the_page_is_refused = None


if __name__ == "__main__":
    PAGE = page_test.PAGE = pathlib.Path(sys.argv[1]).resolve()
    page_test.SPLIT = str(pathlib.Path(sys.argv[2]).resolve())
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
