"""A real update: the program at 0.7.1 finds 0.8.0 at its loopback update endpoint, downloads it,
checks its minisign signature, installs it over itself and starts again as 0.8.0. Before that, a
tampered package, one signed by another key and a download that breaks off are refused.

Environment: TOVALIN_UPDATE_CURRENT and TOVALIN_UPDATE_NEWER (the two builds, both trusting the
key pair whose secret half is TOVALIN_UPDATE_KEY and looking for updates on 127.0.0.1 at
TOVALIN_UPDATE_PORT), TOVALIN_UPDATE_SERVER (the tests' update endpoint). Runs inside
scripts/with-desktop.sh.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from program import INVOKE, children, launch_inspected, page_handles
from webdriver import Driver, WebDriverError, until

CURRENT = os.environ["TOVALIN_UPDATE_CURRENT"]
NEWER = os.environ["TOVALIN_UPDATE_NEWER"]
KEY = os.environ["TOVALIN_UPDATE_KEY"]
PORT = int(os.environ["TOVALIN_UPDATE_PORT"])
SERVER = os.environ["TOVALIN_UPDATE_SERVER"]

# Records every text of the button's label and every width of its fill from now on.
WATCH = """
window.__seen = [];
const label = document.getElementById('update-btn-label');
const fill = document.getElementById('update-progress-fill');
new MutationObserver(() => {
  window.__seen.push(label.textContent + ' ' + fill.style.width);
}).observe(document.getElementById('btn-update'), {subtree: true, childList: true,
                                                    characterData: true, attributes: true});
"""


# Records every text the status line shows, with its classes and the button's label at that moment:
# a message stays only a few seconds, which a poll from a loaded machine can miss.
WATCH_STATUS = """
window.__statuses = [];
const status = document.getElementById('status-message');
const label = document.getElementById('update-btn-label');
new MutationObserver(() => {
  window.__statuses.push([status.textContent, status.className, label.textContent]);
}).observe(status, {subtree: true, childList: true, characterData: true, attributes: true});
"""


# Holds the page's relaunch request (the page interface module's call goes out through fetch) until
# the test lets it go, so that what the page showed before the relaunch can still be read.
HOLD_RELAUNCH = """
window.__relaunchAsked = false;
const send = window.fetch;
let letGo;
const released = new Promise((resolve) => { letGo = resolve; });
window.__letRelaunch = (delay) => setTimeout(letGo, delay);
window.fetch = (input, init) => {
  let cmd = null;
  try { cmd = JSON.parse(init.body).cmd; } catch (error) {}
  if (cmd !== 'plugin:process|restart') return send(input, init);
  window.__relaunchAsked = true;
  return released.then(() => send(input, init));
};
"""


# Opens the page's next channel and records what reaches it in window.__channel; answers its id.
OPEN_CHANNEL = """
const done = arguments[0];
import('/assets/event-D2S-B3JF.js').then((bridge) => {
  window.__channel = [];
  done(new bridge.Channel((message) => window.__channel.push(message)).id);
});
"""

# Downloads the update `rid` as the page's updater does, on a channel of its own whose messages
# go to window.__later; answers {ok} or {err}.
DOWNLOAD = """
const [rid, done] = arguments;
import('/assets/event-D2S-B3JF.js').then((bridge) => {
  window.__later = window.__later ?? [];
  const channel = new bridge.Channel((message) => window.__later.push(message));
  return bridge.invoke('plugin:updater|download_and_install', { rid, onEvent: channel });
}).then((ok) => done({ ok }), (err) => done({ err: String(err) }));
"""

# Starts downloading the update `rid` on a new channel whose messages go to window.__earlier;
# answers the channel's id at once.
START_DOWNLOAD = """
const [rid, done] = arguments;
import('/assets/event-D2S-B3JF.js').then((bridge) => {
  window.__earlier = [];
  const channel = new bridge.Channel((message) => window.__earlier.push(message));
  bridge.invoke('plugin:updater|download_and_install', { rid, onEvent: channel });
  done(channel.id);
});
"""


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError as error:
        return str(error)


def relaunched(pid, program, old_children):
    """True once `pid` runs the installed file again (while the replaced image still runs, the
    link reads "… (deleted)") and none of the old image's children is left."""
    return (executable(pid) == program
            and not old_children & {child for child, _, _ in children(pid)})


class Update(unittest.TestCase):
    """One run of the 0.7.1 program; the refusals first, the update that relaunches it last."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        root = cls.dir.name
        cls.site = os.path.join(root, "site")
        cls.install_dir = os.path.join(root, "install")
        os.makedirs(os.path.join(cls.site, "updates"))
        os.makedirs(cls.install_dir)
        cls.program = os.path.join(cls.install_dir, "tovalin")
        shutil.copy(CURRENT, cls.program)
        os.chmod(cls.program, 0o755)
        with open(cls.program, "rb") as installed:
            cls.old_bytes = installed.read()
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", f"{root}/other.pub",
                        "-s", f"{root}/other.sec"], check=True, capture_output=True)
        cls.other_key = f"{root}/other.sec"
        cls.serve("0.7.1", cls.old_bytes, KEY)

        cls.server = subprocess.Popen([SERVER, cls.site, "--port", str(PORT)],
                                      stdout=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        if not line.startswith("listening on"):
            raise RuntimeError(f"the update server did not start on port {PORT}: {line}")

        settings = os.path.join(root, "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.json"), "w") as file:
            # Signed in, so that the header with the update button is shown.
            json.dump({"server_url": "http://127.0.0.1:9", "api_key": "signed-in",
                       "audio_device": "", "fps": 30, "hotkey": "Ctrl+Shift+G",
                       "screenshot_hotkey": "Ctrl+Shift+S", "output_format": "both",
                       "quality": 50, "show_cursor": True}, file)
        cls.log = open(os.path.join(root, "program.log"), "w")
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root + "/config",
                   TOVALIN_SETTINGS_DIR=settings)
        cls.process, cls.inspector = launch_inspected(cls.program, env, cls.log)
        cls.driver = cls.connect()

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.close()
        if cls.process.poll() is None:
            cls.process.terminate()
            cls.process.wait(timeout=20)
        cls.server.terminate()
        cls.server.wait(timeout=10)
        cls.log.close()
        cls.dir.cleanup()

    @classmethod
    def connect(cls):
        """A driver session on the running program's main page."""
        driver = Driver.attach(cls.inspector)
        main = page_handles(driver, 20).get("main")
        if main:
            driver.switch_to(main)
            return driver
        driver.close()
        raise RuntimeError("no main page")

    @classmethod
    def serve(cls, version, package, key, mode=""):
        """Serves `package` signed with `key` as the update to `version`; `mode` is a path prefix
        of the update server's ("slow/", "break/")."""
        path = os.path.join(cls.site, "package")
        with open(path, "wb") as file:
            file.write(package)
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                        "-t", f"tovalin {version}"], check=True, capture_output=True)
        with open(path + ".minisig", "rb") as file:
            signature = base64.b64encode(file.read()).decode()
        description = {"version": version, "notes": "test", "platforms": {
            "linux-x86_64": {"url": f"http://127.0.0.1:{PORT}/{mode}package",
                             "signature": signature}}}
        with open(os.path.join(cls.site, "updates", "latest.json"), "w") as file:
            json.dump(description, file)

    def page(self, script, *args):
        return self.driver.execute(script, *args)

    def watch_status(self):
        """Starts recording the status line's messages afresh."""
        self.page(WATCH_STATUS)

    def shown_status(self, condition):
        """The first recorded [text, classes, label] whose text meets `condition`, once shown."""
        return until(lambda: next((entry for entry in self.page("return window.__statuses")
                                   if condition(entry[0])), None), 60)

    def wait_status(self, text, kind):
        seen = self.shown_status(lambda shown: shown == text)
        self.assertTrue(seen, f"status {text!r}, saw {self.page('return window.__statuses')!r}")
        self.assertIn(kind, seen[1].split())

    def label(self):
        return self.page("return document.getElementById('update-btn-label').textContent")

    def check_as_the_tray_does(self):
        self.watch_status()
        self.assertEqual(self.driver.execute_async(
            INVOKE, "plugin:event|emit", {"event": "check-for-updates", "payload": None}),
            {"ok": None})

    def expect_refused(self, error_start):
        self.check_as_the_tray_does()
        self.wait_status("Version 0.8.0 is available", "success")
        self.assertFalse(self.page("return document.getElementById('btn-update')"
                                   ".classList.contains('hidden')"))
        self.watch_status()
        self.page(WATCH)
        self.driver.click("#btn-update")
        seen = self.shown_status(lambda shown: shown.startswith("Update failed: "))
        self.assertTrue(seen, self.page("return window.__statuses"))
        self.assertTrue(seen[0].startswith("Update failed: " + error_start), seen[0])
        self.assertIn("error", seen[1].split())
        self.assertEqual(seen[2], "Update failed")
        self.assertTrue(until(lambda: self.label() == "Update available"), "back after a while")
        texts = [entry.rsplit(" ", 1)[0] for entry in self.page("return window.__seen")]
        labels = [text for at, text in enumerate(texts) if at == 0 or texts[at - 1] != text]
        self.assertEqual(labels[0], "Downloading…", labels)
        self.assertNotIn("Restarting…", labels, "a refused package never reads Restarting…")
        self.assertTrue(self.page("return !document.getElementById('btn-update').disabled && "
                                  "document.getElementById('update-progress-track')"
                                  ".classList.contains('hidden') && "
                                  "document.getElementById('update-progress-fill').style.width"
                                  " === '0%'"))
        with open(self.program, "rb") as installed:
            self.assertEqual(installed.read(), self.old_bytes, "the installed file is unchanged")
        self.assertEqual(os.listdir(self.install_dir), ["tovalin"])
        self.assertIsNone(self.process.poll(), "the program still runs")

    def test_1_no_update(self):
        time.sleep(1)  # the silent check at start has found nothing
        self.assertTrue(self.page("return document.getElementById('btn-update')"
                                  ".classList.contains('hidden')"))
        self.check_as_the_tray_does()
        self.wait_status("You're on the latest version", "success")
        self.assertTrue(self.page("return document.getElementById('btn-update')"
                                  ".classList.contains('hidden')"))

    def test_2_a_tampered_package_is_refused(self):
        with open(NEWER, "rb") as file:
            newer = file.read()
        self.serve("0.8.0", newer, KEY)
        tampered = bytearray(newer)
        tampered[len(tampered) // 2] ^= 0xFF
        with open(os.path.join(self.site, "package"), "wb") as file:
            file.write(tampered)
        self.expect_refused("the update's signature does not match the downloaded package")

    def test_3_a_package_signed_by_another_key_is_refused(self):
        with open(NEWER, "rb") as file:
            self.serve("0.8.0", file.read(), self.other_key)
        self.expect_refused("the update is signed with another key (key id ")

    def test_4_a_download_that_breaks_off_is_refused(self):
        with open(NEWER, "rb") as file:
            self.serve("0.8.0", file.read(), KEY, "break/")
        self.expect_refused(f"the request to http://127.0.0.1:{PORT}/break/package failed: ")

    def serve_tampered(self, mode):
        with open(NEWER, "rb") as file:
            newer = bytearray(file.read())
        self.serve("0.8.0", newer, KEY, mode)
        newer[len(newer) // 2] ^= 0xFF
        with open(os.path.join(self.site, "package"), "wb") as file:
            file.write(newer)

    def reload(self):
        """Loads the main page anew and waits until the new load runs."""
        self.page("window.__earlier_load = true; location.reload()")

        def loaded_anew():
            try:
                return self.page("return window.__earlier_load === undefined && "
                                 "document.readyState === 'complete'")
            except WebDriverError:  # between the two loads
                return False
        self.assertTrue(until(loaded_anew, 60), "the main page loaded anew")

    def test_5_a_reload_during_a_download_gets_none_of_its_messages(self):
        # The package is held back halfway until the page has loaded anew; it is refused at the end,
        # so nothing is installed.
        self.serve_tampered("hold/")
        release = os.path.join(self.site, "release")
        self.addCleanup(lambda: open(release, "a").close())  # a failed test holds nothing back
        self.reload()  # a load whose channel ids begin at 1
        rid = self.driver.execute_async(INVOKE, "plugin:updater|check", {})["ok"]["rid"]
        self.assertEqual(self.driver.execute_async(START_DOWNLOAD, rid), 1)
        self.assertTrue(until(lambda: self.page(
            "return window.__earlier.some((message) => message.event === 'Progress')")),
            "the download has begun")
        self.reload()
        # The new load's first channel has the id of the old load's download channel.
        self.assertEqual(self.driver.execute_async(OPEN_CHANNEL), 1)
        open(release, "a").close()  # the old load's download goes on
        # The old download has ended (refused) once a new one is no longer told to wait for it.
        self.serve_tampered("")
        rid = self.driver.execute_async(INVOKE, "plugin:updater|check", {})["ok"]["rid"]

        def new_download_ran():
            got = self.driver.execute_async(DOWNLOAD, rid)
            return None if "being installed already" in got.get("err", "") else got
        answer = until(new_download_ran, 60)
        self.assertTrue(answer and answer.get("err", "").startswith(
            "the update's signature does not match the downloaded package"), answer)
        self.assertEqual(self.page("return window.__later[0].event"), "Started",
                         "the new load's own channels deliver")
        self.assertEqual(self.page("return window.__channel.slice(0, 3)"), [],
                         "nothing of the old load's download reached the new load")
        with open(self.program, "rb") as installed:
            self.assertEqual(installed.read(), self.old_bytes)
        self.assertIsNone(self.process.poll(), "the program still runs")

    def test_9_the_update_installs_and_the_program_starts_again_as_0_8_0(self):
        with open(NEWER, "rb") as file:
            newer = file.read()
        self.serve("0.8.0", newer, KEY, "slow/")
        self.check_as_the_tray_does()
        self.wait_status("Version 0.8.0 is available", "success")
        pid = self.process.pid
        old_children = {child for child, _, _ in children(pid)}
        self.assertTrue(old_children, "the web processes run as the program's children")
        self.page(WATCH)
        self.page(HOLD_RELAUNCH)
        self.driver.click("#btn-update")
        # The page asks for the relaunch once the package is checked and in place.
        self.assertTrue(until(lambda: self.page("return window.__relaunchAsked"), 60))
        seen = self.page("return window.__seen")
        texts = [entry.rsplit(" ", 1)[0] for entry in seen]
        widths = [float(entry.rsplit(" ", 1)[1].rstrip("%") or 0) for entry in seen]
        self.assertEqual(texts[0], "Downloading…", seen)
        self.assertIn("Restarting…", texts, seen)
        self.assertTrue(any(0 < width < 100 for width in widths), f"the fill moved: {seen}")
        self.assertEqual(texts[-1], "Restarting…", seen)
        self.assertEqual(widths[-1], 100.0)

        # The relaunch goes out a moment after this session has ended.
        self.page("window.__letRelaunch(1000)")
        self.driver.close()
        self.driver = type(self).driver = None
        # The old program still checks and installs the package, then stops its web processes
        # and replaces itself. A session opened on its inspector meanwhile would hang when the
        # process image changes, so connect only once the new image runs.
        self.assertTrue(until(lambda: relaunched(pid, self.program, old_children), 60),
                        f"the program did not start again: {executable(pid)}, {children(pid)}")
        type(self).driver = self.connect()
        self.driver = type(self).driver
        self.assertEqual(self.process.poll(), None, "the same process runs on")
        self.assertEqual(self.driver.execute_async(INVOKE, "get_app_version", {}), {"ok": "0.8.0"})
        self.assertEqual(until(lambda: self.page(
            "return document.getElementById('app-version').textContent")), "v0.8.0")
        with open(self.program, "rb") as installed:
            self.assertEqual(installed.read(), newer)
        self.assertEqual(executable(pid), self.program)
        self.assertEqual(os.listdir(self.install_dir), ["tovalin"])
        now = children(pid)
        self.assertEqual([c for c in now if c[2] == "Z"], [], "no zombie is left")
        self.assertFalse(old_children & {child for child, _, _ in now},
                         "the old program's web processes are gone")


if __name__ == "__main__":
    unittest.main()
