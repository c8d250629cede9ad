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
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402
from marionette import Firefox, MarionetteError  # noqa: E402
from page_test import CountingProxy  # noqa: E402

PAGE = None


class FirefoxPageTest(page_test.JoinCases, unittest.TestCase):
    language = "en-US"
    # Firefox fails the read of such a file with an AbortError, which says
    # no more than that the read failed.
    names_a_gone_file = False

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

    def script(self, source):
        return self.ff.script(source)

    def load(self, url):
        self.ff.get(url)

    def pick(self, files):
        self.ff.send_keys(self.ff.find("#files"), "\n".join(str(f) for f in files))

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
