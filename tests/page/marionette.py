"""A bare Marionette client: Firefox driven over its own remote protocol,
without geckodriver (which Debian doesn't package).

    with Firefox(language="zh-CN", downloads=folder, proxy_port=port) as ff:
        ff.get(url)
        ff.click(ff.find("#save"))

Firefox starts headless on a fresh profile in a temporary folder, with
Marionette listening on a free port of 127.0.0.1. The profile turns off what
Firefox would fetch by itself (updates, telemetry, safe browsing, remote
settings, captive portal and connectivity checks, the new tab page), saves
downloads into `downloads` without asking, and, given `proxy_port`, sends
every request to a proxy on 127.0.0.1 at that port, loopback ones too.
Firefox's sandbox starts as root as well, so nothing turns it off.

Every read of a reply waits at most `timeout` seconds: a browser that hangs
raises socket.timeout instead of hanging its caller. A command Firefox
refuses raises MarionetteError. quit() (or leaving the `with`) ends Firefox,
killing it if it doesn't end by itself, and removes the profile; so does a
start that fails.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

# WebDriver's key for an element reference in a reply.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class MarionetteError(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def profile_prefs(port, language, downloads, proxy_port):
    prefs = {
        "marionette.port": port,
        "intl.accept_languages": language,
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.startup.page": 0,
        "browser.aboutwelcome.enabled": False,
        "browser.tabs.warnOnClose": False,
        # Nothing fetched behind the page's back.
        "app.update.enabled": False,
        "app.update.auto": False,
        "app.update.checkInstallTime": False,
        "app.normandy.enabled": False,
        "app.shield.optoutstudies.enabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.enabled": False,
        "toolkit.telemetry.unified": False,
        "toolkit.telemetry.archive.enabled": False,
        "browser.ping-centre.telemetry": False,
        "browser.safebrowsing.malware.enabled": False,
        "browser.safebrowsing.phishing.enabled": False,
        "browser.safebrowsing.blockedURIs.enabled": False,
        "browser.safebrowsing.downloads.enabled": False,
        "browser.safebrowsing.downloads.remote.enabled": False,
        "browser.safebrowsing.provider.mozilla.updateURL": "",
        "browser.safebrowsing.provider.google4.updateURL": "",
        "extensions.update.enabled": False,
        "extensions.getAddons.cache.enabled": False,
        "extensions.systemAddon.update.enabled": False,
        "extensions.blocklist.enabled": False,
        # Remote settings, fetched from a data: address (which release builds
        # take only with MOZ_REMOTE_SETTINGS_DEVTOOLS=1 set, see below).
        "services.settings.server": "data:,#remote-settings-dummy/v1",
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "network.dns.disablePrefetch": True,
        "network.prefetch-next": False,
        "network.http.speculative-parallel-limit": 0,
        "network.trr.mode": 5,
        "browser.newtabpage.enabled": False,
        "browser.newtabpage.activity-stream.feeds.topsites": False,
        "browser.newtabpage.activity-stream.feeds.section.topstories": False,
        "browser.newtabpage.activity-stream.feeds.system.topstories": False,
        "browser.newtabpage.activity-stream.telemetry": False,
        "browser.topsites.contile.enabled": False,
        "browser.urlbar.suggest.quicksuggest.sponsored": False,
        "browser.urlbar.quicksuggest.enabled": False,
        "browser.search.update": False,
        "browser.region.network.url": "",
        "browser.region.update.enabled": False,
        "geo.provider.network.url": "",
        "dom.push.connection.enabled": False,
        "dom.push.serverURL": "",
        "media.gmp-manager.updateEnabled": False,
        "media.gmp-gmpopenh264.enabled": False,
        "identity.fxaccounts.enabled": False,
        # Marionette would relax it: the page is to run from file:// as it
        # does for anyone who opens it.
        "security.fileuri.strict_origin_policy": True,
    }
    if downloads is not None:
        prefs.update({
            "browser.download.folderList": 2,
            "browser.download.dir": str(downloads),
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.start_downloads_in_tmp_dir": False,
            "browser.download.manager.showWhenStarting": False,
            "browser.download.alwaysOpenPanel": False,
            "browser.download.panel.shown": True,
            "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
        })
    if proxy_port is not None:
        prefs.update({
            "network.proxy.type": 1,
            "network.proxy.http": "127.0.0.1",
            "network.proxy.http_port": proxy_port,
            "network.proxy.ssl": "127.0.0.1",
            "network.proxy.ssl_port": proxy_port,
            "network.proxy.share_proxy_settings": False,
            "network.proxy.no_proxies_on": "",
            "network.proxy.allow_hijacking_localhost": True,
        })
    else:
        prefs["network.proxy.type"] = 0
    return prefs


class Firefox:
    def __init__(self, binary="/usr/bin/firefox-esr", language="en-US", downloads=None,
                 proxy_port=None, timeout=120):
        self.timeout = timeout
        self.process = self.sock = None
        self.profile = tempfile.mkdtemp(prefix="qihe-ff-")
        try:
            self._start(binary, language, downloads, proxy_port)
        except BaseException:
            self.quit()
            raise

    def _start(self, binary, language, downloads, proxy_port):
        port = free_port()
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in profile_prefs(port, language, downloads, proxy_port).items():
                f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        # Without MOZ_REMOTE_SETTINGS_DEVTOOLS a release build ignores
        # services.settings.server and calls Mozilla's server at every start.
        env = dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1", MOZ_REMOTE_SETTINGS_DEVTOOLS="1")
        # -remote-allow-system-access: chrome() scripts, which read the
        # browser's console.
        self.process = subprocess.Popen(
            [binary, "--headless", "--marionette", "-remote-allow-system-access", "--no-remote",
             "--profile", self.profile],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        end = time.monotonic() + self.timeout
        while True:
            if self.process.poll() is not None:
                raise MarionetteError(f"Firefox ended at start ({self.process.returncode})")
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.timeout)
                break
            except OSError:
                if time.monotonic() > end:
                    raise
                time.sleep(0.2)
        self.buffer = b""
        self.id = 0
        self._read()  # the server's hello
        self.command("WebDriver:NewSession", {"capabilities": {}})

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()

    # ---- the protocol: length-prefixed JSON, [0, id, name, params] out,
    # [1, id, error, result] back ----

    def _recv(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise MarionetteError("Firefox closed the connection")
        self.buffer += data

    def _read(self):
        while b":" not in self.buffer:
            self._recv()
        length, rest = self.buffer.split(b":", 1)
        self.buffer = rest
        while len(self.buffer) < int(length):
            self._recv()
        message, self.buffer = self.buffer[:int(length)], self.buffer[int(length):]
        return json.loads(message)

    def command(self, name, params=None):
        self.id += 1
        body = json.dumps([0, self.id, name, params or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b":" + body)
        while True:
            reply = self._read()
            if reply[0] == 1 and reply[1] == self.id:
                if reply[2]:
                    raise MarionetteError(f"{name}: {reply[2]}")
                return reply[3]

    # ---- WebDriver commands ----

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    def script(self, source, *args):
        """Runs `source` as a function body in the page (or, in the chrome
        context, in the browser) and gives what it returns."""
        return self.command("WebDriver:ExecuteScript",
                            {"script": source, "args": list(args)})["value"]

    def async_script(self, source, *args):
        """Runs `source` with a callback as its last argument; gives what it
        is called with."""
        return self.command("WebDriver:ExecuteAsyncScript",
                            {"script": source, "args": list(args)})["value"]

    def chrome(self, chrome=True):
        """Scripts run in the browser itself (True) or in the page (False)."""
        self.command("Marionette:SetContext", {"value": "chrome" if chrome else "content"})

    def find(self, css):
        return self._element(self.command("WebDriver:FindElement",
                                          {"using": "css selector", "value": css}))

    def find_all(self, css):
        found = self.command("WebDriver:FindElements", {"using": "css selector", "value": css})
        return [self._element(e) for e in found]

    @staticmethod
    def _element(reply):
        reply = reply.get("value", reply)
        return reply[ELEMENT]

    def send_keys(self, element, text):
        self.command("WebDriver:ElementSendKeys", {"id": element, "text": text})

    def click(self, element):
        self.command("WebDriver:ElementClick", {"id": element})

    def displayed(self, element):
        return self.command("WebDriver:IsElementDisplayed", {"id": element})["value"]

    def quit(self):
        if self.sock is not None:
            try:
                self.sock.settimeout(10)
                self.command("Marionette:Quit")
            except Exception:
                pass
            self.sock.close()
            self.sock = None
        if self.process is not None:
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self.profile is not None:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None
