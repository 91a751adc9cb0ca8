"""The main window for real: the built program under a real X server with a Secret Service,
against the project's upload service, driven through WebDriver and xdotool as a person would.

Environment: TOVALIN_PROGRAM (the program), TOVALIN_SERVICE_SCRIPT (the upload service),
TOVALIN_SERVICE_URL (the service address built into the program), TOVALIN_CLOSE_REQUEST (the
close-request tool), TOVALIN_SHOTS (a folder for the screenshots; optional). Runs inside with-keyring.sh and scripts/with-desktop.sh.

The program starts signed in to a service of the test's own (the settings file holds its address
and a key). Sign-in and registration always address the built-in service address, so their tests
run only when the program was built with a local one (-DTOVALIN_DEFAULT_SERVICE_URL=http://127.0.0.1:PORT).
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from program import INVOKE, close_program, launch
from webdriver import until

PROGRAM = os.environ["TOVALIN_PROGRAM"]
SERVICE_SCRIPT = os.environ["TOVALIN_SERVICE_SCRIPT"]
CLOSE_REQUEST = os.environ.get("TOVALIN_CLOSE_REQUEST")  # only for the tests that hide the window
BUILT_IN_URL = os.environ.get("TOVALIN_SERVICE_URL", "")
SHOTS = os.environ.get("TOVALIN_SHOTS")
QUOTA = 2 << 20

def local_port(address):
    parts = urllib.parse.urlsplit(address)
    if parts.scheme == "http" and parts.hostname == "127.0.0.1" and parts.port:
        return parts.port
    return None


class Service:
    """The upload service with its test endpoints, on `port` (0: any free one)."""

    def __init__(self, port=0, quota=QUOTA):
        self.data = tempfile.TemporaryDirectory()
        deadline = time.monotonic() + 60
        while True:  # a fixed port may still be held by an earlier run for a moment
            self.process = subprocess.Popen(
                [sys.executable, SERVICE_SCRIPT, "--data-dir", self.data.name, "--port", str(port),
                 "--admin", "--quota", str(quota), "--pbkdf2-iterations", "1000"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            line = self.process.stdout.readline()
            if line.startswith("listening on "):
                self.url = line.split()[-1]
                return
            self.process.wait()
            if time.monotonic() > deadline:
                raise RuntimeError(f"the upload service did not start on port {port}")
            time.sleep(1)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.data.cleanup()

    def call(self, method, path, body=None, key=None, raw=None, headers=None):
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        request = urllib.request.Request(self.url + path, data=data, method=method)
        if body is not None:
            request.add_header("Content-Type", "application/json")
        if key:
            request.add_header("X-API-Key", key)
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, json.loads(reply.read() or b"null")
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"null")

    def upload(self, key, files):
        """A multipart upload of (part, file name, content type, path) tuples."""
        boundary = "tovalin-test-boundary"
        body = b""
        for part, name, content_type, path in files:
            with open(path, "rb") as media:
                body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{part}\"; "
                         f"filename=\"{name}\"\r\nContent-Type: {content_type}\r\n\r\n").encode()
                body += media.read() + b"\r\n"
        body += f"--{boundary}--\r\n".encode()
        return self.call("POST", "/api/upload", key=key, raw=body,
                         headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})

    def register(self, email="ada@example.com", password="correct horse"):
        """Registers an account; its API key."""
        status, account = self.call("POST", "/api/register", {"email": email, "password": password})
        assert status == 200, account
        return account["api_key"]

    def rule(self, **rule):
        self.call("POST", "/_admin/rules", rule)

    def clear_rules(self):
        self.call("DELETE", "/_admin/rules")

    def release(self):
        """Lets the requests held by a "hold" rule go on."""
        self.call("POST", "/_admin/release")

    def requests(self, path):
        return [r for r in self.call("GET", "/_admin/requests")[1] if r["path"] == path]


def make_media(folder):
    """A one-second MP4, its GIF and a JPEG poster, made by ffmpeg."""
    source = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1"]
    paths = {kind: os.path.join(folder, f"clip.{kind}") for kind in ("mp4", "gif", "jpg")}
    for kind, extra in (("mp4", ["-pix_fmt", "yuv420p"]), ("gif", []), ("jpg", ["-frames:v", "1"])):
        subprocess.run(["ffmpeg", "-v", "error", "-y", *source, *extra, paths[kind]], check=True)
    return paths


class PulseServer:
    """A PulseAudio server of the test's own with one null sink, whose monitor is an audio input."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "native")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             f"--load=module-native-protocol-unix socket={self.socket}",
             "--load=module-null-sink sink_name=tovalin_test", "--log-target=stderr"],
            env=dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until(lambda: os.path.exists(self.socket), 10)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def keyring_key():
    found = subprocess.run(["secret-tool", "lookup", "service", "tovalin", "account", "api_key"],
                           capture_output=True, text=True)
    return found.stdout


class MainPage(unittest.TestCase):
    """One run of the program for the whole module; tests run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        port = local_port(BUILT_IN_URL)
        cls.service = Service(port or 0)
        cls.signs_in_locally = port is not None
        cls.work = tempfile.TemporaryDirectory()
        cls.media = make_media(cls.work.name)
        pulse_dir = os.path.join(cls.work.name, "pulse")
        os.makedirs(pulse_dir)
        cls.pulse = PulseServer(pulse_dir)
        cls.key = cls.service.register()
        cls.settings_dir = os.path.join(cls.work.name, "settings")
        os.makedirs(cls.settings_dir)
        with open(cls.settings_file(), "w") as file:
            json.dump({"server_url": cls.service.url, "api_key": "",
                       "audio_device": "9: Unplugged", "fps": 60, "hotkey": "Ctrl+Alt+R",
                       "screenshot_hotkey": "Ctrl+Alt+S", "output_format": "gif", "quality": 77,
                       "show_cursor": False}, file)
        # Where the program keeps the key: its entry in the Secret Service.
        subprocess.run(["secret-tool", "store", "--label=Tovalin API key", "xdg:schema",
                        "dev.tovalin.Credential", "service", "tovalin", "account", "api_key"],
                       input=cls.key, text=True, check=True)
        env = dict(os.environ, HOME=cls.work.name, XDG_CONFIG_HOME=cls.work.name + "/config",
                   TOVALIN_SETTINGS_DIR=cls.settings_dir, PULSE_SERVER="unix:" + cls.pulse.socket)
        cls.env = env
        cls.driver, handles, cls.pid = launch(PROGRAM, env)
        cls.main = handles["main"]
        cls.driver.switch_to(cls.main)

    @classmethod
    def tearDownClass(cls):
        close_program(cls.driver, cls.pid)
        cls.service.stop()
        cls.pulse.stop()
        cls.work.cleanup()

    @classmethod
    def settings_file(cls):
        return os.path.join(cls.settings_dir, "settings.json")

    def stored(self):
        with open(self.settings_file()) as file:
            return json.load(file)

    def setUp(self):
        self.driver.switch_to(self.main)
        self.service.clear_rules()
        self.service.call("DELETE", "/_admin/requests")

    def js(self, script, *args):
        return self.driver.execute(script, *args)

    def text(self, css):
        return self.js("return document.querySelector(arguments[0]).textContent", css)

    def shown(self, css):
        return self.js("const e = document.querySelector(arguments[0]);"
                       "return !!e && e.getClientRects().length > 0", css)

    def invoke(self, command, args=None):
        return self.driver.execute_async(INVOKE, command, args or {})

    def shot(self, name):
        """The main window as the screen shows it, grabbed from the X server (a PNG per pixel ratio)."""
        if not SHOTS:
            return
        time.sleep(0.5)  # the views fade in
        os.makedirs(SHOTS, exist_ok=True)
        ratio = self.js("return window.devicePixelRatio")
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovalin$"],
                                capture_output=True, text=True).stdout.split()[0]
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
            text=True).stdout.split())
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                        f"{geometry['WIDTH']}x{geometry['HEIGHT']}", "-i",
                        f"{os.environ['DISPLAY']}+{geometry['X']},{geometry['Y']}", "-frames:v", "1",
                        os.path.join(SHOTS, f"{name}@{ratio:g}x.png")], check=True)

    def click(self, css):
        # The page scrolls smoothly; a moving element takes no clicks, so it is brought into view first.
        self.js("document.querySelector(arguments[0]).scrollIntoView({block: 'center', behavior: 'instant'})", css)
        self.driver.click(css)

    def open_tab(self, tab):
        self.click(f'.tab-btn[data-tab="{tab}"]')
        time.sleep(0.4)  # the panel fades in; a moving element takes no clicks

    def rows(self):
        return self.js("return [...document.querySelectorAll('#history-list .history-item')].map((row) => ["
                       "row.querySelector('.history-type').textContent,"
                       "row.querySelector('.history-url').textContent,"
                       "row.querySelector('.history-meta').textContent])")

    def visible_windows(self):
        """The program's mapped windows, without GTK's 1 x 1 helpers."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                                "--name", ""], capture_output=True, text=True).stdout.split()
        sizes = {w: subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], capture_output=True,
                                   text=True).stdout for w in found}
        return {w for w, size in sizes.items() if "WIDTH=1\n" not in size}

    def click_and_answer(self, css, keys):
        """Clicks what opens the program's message dialog and answers it from the keyboard, as a
        person would: Return for Cancel, which has the focus at first, Tab and Return for OK.
        (Escape is the program's own global shortcut.)"""
        before = self.visible_windows()
        self.click(css)
        dialog = until(lambda: self.visible_windows() - before)
        self.assertEqual(len(dialog), 1, "one dialog is shown")
        window = dialog.pop()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "key", *keys], check=True)
        self.assertTrue(until(lambda: window not in self.visible_windows()), "the dialog is gone")

    # -- start-up ---------------------------------------------------------------------------------

    def test_1_starts_signed_in_with_the_stored_settings_on_the_form(self):
        self.assertTrue(until(lambda: self.shown("#app-view")), "a stored key and address open the app")
        self.assertFalse(self.shown("#auth-view"))
        form = self.js("""const v = (id) => document.getElementById(id);
            return [v('hotkey').value, v('screenshot-hotkey').value, v('fps').value, v('quality').value,
                    v('quality-value').textContent, v('show-cursor').checked,
                    document.querySelector('input[name=output_format]:checked').value,
                    v('audio-device').value, v('app-version').textContent]""")
        self.assertEqual(form, ["Ctrl+Alt+R", "Ctrl+Alt+S", "60", "77", "77", False, "gif", "", "v0.7.1"],
                         "an unlisted device leaves no choice")
        self.assertEqual(self.text(".tab-btn.active"), "Settings")
        self.shot("settings")

    def test_1b_the_typeface_is_asked_for_once_the_page_has_loaded(self):
        state = until(lambda: self.js("""const link = document.getElementById('web-font');
            return document.readyState === 'complete' && link && link.parentNode === document.head
                ? [link.rel, link.href, link.disabled] : null"""))
        font = "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700&display=swap"
        self.assertEqual(state, ["stylesheet", font, False], "enabled, the style sheet is fetched")

    def visible_title(self, title):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                              capture_output=True).returncode == 0

    def press(self, *keys):
        """Key presses from the keyboard, into the main window."""
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovalin$"],
                                capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "mousemove", "--window", window, "240", "20"], check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", *keys], check=True)

    def test_2a_devices_refresh_lists_the_inputs_and_chooses_no_audio(self):
        self.click("#refresh-devices")
        options = lambda: self.js("return [...document.getElementById('audio-device').options]"
                                  ".map((o) => [o.value, o.textContent])")
        self.assertEqual(until(lambda: len(options()) == 2 and options()),
                         [["", "No audio"], ["0: Monitor of Null Output", "0: Monitor of Null Output"]])
        self.assertEqual(self.js("return document.getElementById('audio-device').value"), "")

    def test_2b_recorded_shortcuts_are_validated_registered_and_saved(self):
        self.click("#record-hotkey")
        self.assertEqual(self.text("#record-hotkey"), "Listening...")
        self.assertTrue(self.shown("#hotkey-listening"))
        self.press("ctrl")  # a modifier alone keeps listening
        self.assertEqual(self.text("#record-hotkey"), "Listening...")
        self.press("ctrl+alt+k")
        self.assertEqual(until(lambda: self.js("return document.getElementById('hotkey').value")
                               == "Ctrl+Alt+K" and "ok"), "ok")
        self.assertEqual(self.text("#record-hotkey"), "Record")
        self.assertFalse(self.shown("#hotkey-listening"))

        self.click("#record-screenshot-hotkey")
        self.press("super+alt+4")
        self.assertEqual(until(lambda: self.js(
            "return document.getElementById('screenshot-hotkey').value") == "Alt+Super+4" and "ok"), "ok")

        self.click('#fps option[value="15"]')
        self.click('.format-option:nth-child(1)')
        self.js("const q = document.getElementById('quality'); q.value = '88';"
                "q.dispatchEvent(new Event('input'))")
        self.assertEqual(self.text("#quality-value"), "88")
        self.click("#show-cursor")
        self.js("document.getElementById('audio-device').value = '0: Monitor of Null Output'")
        self.click("#save-settings")
        self.assertEqual(until(lambda: self.text("#status-message")), "Settings saved!")
        self.assertIn("success", self.js("return document.getElementById('status-message').className"))
        self.assertEqual(self.stored(), {
            "server_url": self.service.url, "api_key": "", "audio_device": "0: Monitor of Null Output",
            "fps": 15, "hotkey": "Ctrl+Alt+K", "screenshot_hotkey": "Alt+Super+4",
            "output_format": "mp4", "quality": 88, "show_cursor": True})
        self.assertEqual(keyring_key(), self.key, "the key stays in the keyring")
        self.assertTrue(until(lambda: self.text("#status-message") == "", 5), "cleared after 3 s")

        self.press("ctrl+alt+k")
        self.assertTrue(until(lambda: self.visible_title("Capture Overlay")), "the new shortcut opens the overlay")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self.assertTrue(until(lambda: not self.visible_title("Capture Overlay")))

    def test_2c_a_refused_shortcut_or_record_saves_nothing(self):
        self.click("#record-hotkey")
        self.press("space")
        self.assertEqual(until(lambda: self.text("#status-message")),
                         '"Space" needs a modifier key (e.g. Ctrl+Shift+G). Only F-keys and media keys work alone')
        self.assertEqual(self.js("return document.getElementById('hotkey').value"), "Ctrl+Alt+K")
        before = self.stored()
        self.js("document.getElementById('fps').value = ''")  # as a stored 24 fps would leave it
        self.click("#save-settings")
        self.assertTrue(until(lambda: self.text("#status-message").startswith("Failed to save: ")),
                        self.text("#status-message"))
        self.assertEqual(self.stored(), before)
        self.click('#fps option[value="30"]')

    def test_2e_a_save_too_large_to_read_back_is_refused_and_the_file_kept(self):
        with open(self.settings_file(), "rb") as file:
            before = file.read()
        record = self.invoke("load_settings")["ok"]
        huge = dict(record, audio_device="a" * (1 << 20))
        answer = self.invoke("save_settings", {"settings": huge})
        self.assertTrue(answer.get("err", "").startswith("the settings were not saved: "),
                        str(answer)[:300])
        with open(self.settings_file(), "rb") as file:
            self.assertTrue(file.read() == before, "the file is as it was, byte for byte")
        self.assertEqual(self.invoke("load_settings"), {"ok": record})

    def test_2d_recorder_key_names_are_the_validator_key_names(self):
        with open(os.path.join(os.path.dirname(__file__), "../../../tests/fixtures/key-codes.json")) as file:
            codes = json.load(file)
        for name in codes["accepted"].values():
            with self.subTest(name):
                self.assertEqual(self.invoke("validate_hotkey", {"hotkey": f"Ctrl+{name}"}), {"ok": f"Ctrl+{name}"})
        for name in codes["refused"].values():
            with self.subTest(name):
                self.assertEqual(self.invoke("validate_hotkey", {"hotkey": f"Ctrl+{name}"}),
                                 {"err": f'"Ctrl+{name}" isn\'t a key combination Tovalin can use'})

    # -- uploads ----------------------------------------------------------------------------------

    def test_3_uploads_list_the_service_entries_with_the_quota(self):
        mp4, gif, jpg = self.media["mp4"], self.media["gif"], self.media["jpg"]
        status, _ = self.service.upload(self.key, [("mp4", "a.mp4", "video/mp4", mp4),
                                                   ("gif", "a.gif", "image/gif", gif),
                                                   ("thumb", "poster.jpg", "image/jpeg", jpg)])
        self.assertEqual(status, 200)
        status, quota = self.service.upload(self.key, [("mp4", "b.mp4", "video/mp4", mp4)])
        self.assertEqual(status, 200)
        listed = self.service.call("GET", "/api/uploads", key=self.key)[1]["uploads"]
        self.open_tab("history")
        self.assertTrue(until(lambda: len(self.rows()) == 3), self.rows())
        self.assertEqual([row[:2] for row in self.rows()],
                         [["GIF" if u["file_type"] == "gif" else "MP4", u["page_url"]] for u in listed])
        for row, entry in zip(self.rows(), listed):
            self.assertRegex(row[2], r"^\d+\.\d KB · \S+ \d\d:\d\d", entry)
        self.assertFalse(self.shown("#history-empty"))
        used, limit = quota["used"], quota["limit"]
        self.assertEqual(self.text("#quota-text"), f"{used / 1024:.1f} KB / 2.0 MB")
        width = self.js("return document.getElementById('quota-fill').style.width")
        self.assertAlmostEqual(float(width.rstrip("%")), used / limit * 100, places=3)
        # Stills: the thumbnails load, and the MP4 without one shows a frame of its own video.
        self.assertTrue(until(lambda: self.js(
            "return [...document.querySelectorAll('.history-thumb')].every((box) => "
            "box.querySelector('.history-thumb-placeholder').classList.contains('hidden'))"), 15),
            self.js("return [...document.querySelectorAll('.history-thumb video')].map((v) => [v.readyState, v.networkState, v.error && v.error.code, v.duration, v.currentTime, v.seeking])"))
        self.shot("uploads")

    def test_4_hover_plays_the_media(self):
        listed = self.service.call("GET", "/api/uploads", key=self.key)[1]["uploads"]
        mp4_with_thumb = next(i for i, u in enumerate(listed) if u["file_type"] == "mp4" and u["thumb_url"])
        gif = next(i for i, u in enumerate(listed) if u["file_type"] == "gif")
        mp4_row = f"#history-list .history-item:nth-child({mp4_with_thumb + 1}) .history-thumb"
        self.driver.hover(mp4_row)
        self.assertTrue(until(lambda: self.js(
            "const v = document.querySelector(arguments[0] + ' video');"
            "return !!v && !v.paused && v.classList.contains('shown')", mp4_row), 10),
            self.js("const v = document.querySelector(arguments[0] + ' video');"
                    "return v ? [v.paused, v.className, v.readyState, v.error && v.error.code, v.src] : null", mp4_row))
        gif_row = f"#history-list .history-item:nth-child({gif + 1}) .history-thumb"
        self.driver.hover(gif_row)
        source = self.js("return document.querySelector(arguments[0] + ' img').src", gif_row)
        self.assertTrue(source.endswith(".gif"), source)
        self.assertTrue(until(lambda: self.js(
            "return document.querySelector(arguments[0] + ' video').paused", mp4_row)),
            "leaving the MP4 pauses it")
        self.assertFalse(self.js("return document.querySelector(arguments[0] + ' video')"
                                 ".classList.contains('shown')", mp4_row))

    def test_5_copy_puts_the_page_address_on_the_clipboard(self):
        self.click("#history-list .history-item:nth-child(1) .copy-btn")
        page_url = self.rows()[0][1]
        clip = lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                      capture_output=True, text=True).stdout
        self.assertEqual(until(lambda: clip() == page_url and clip()), page_url)
        self.assertTrue(self.js("return document.querySelector('.copy-btn').classList.contains('copied')"))
        self.assertTrue(until(lambda: not self.js(
            "return document.querySelector('.copy-btn').classList.contains('copied')"), 3))

    def test_6_delete_asks_first(self):
        before = self.rows()
        self.click_and_answer("#history-list .history-item:nth-child(1) .delete-btn", ["Return"])
        time.sleep(0.3)
        self.assertEqual(self.rows(), before, "Cancel keeps the row")
        self.assertEqual([r["method"] for r in self.service.call("GET", "/_admin/requests")[1]
                          if r["path"].startswith("/api/upload/")], [], "nothing was sent")

        self.click_and_answer("#history-list .history-item:nth-child(1) .delete-btn", ["Tab", "Return"])
        self.assertTrue(until(lambda: self.rows() == before[1:]), self.rows())
        quota = self.service.call("GET", "/api/quota", key=self.key)[1]
        self.assertEqual(self.text("#quota-text"),
                         f"{quota['used'] / 1024:.1f} KB / 2.0 MB")
        self.assertEqual(len(self.service.call("GET", "/api/uploads", key=self.key)[1]["uploads"]), 2)

        # A refused deletion: after OK, a message box, which Return closes, and the row stays.
        self.service.rule(mode="reply", status=500, body="no", path="/api/upload/*", method="DELETE")
        kept, windows = self.rows(), self.visible_windows()
        self.click_and_answer("#history-list .history-item:nth-child(1) .delete-btn", ["Tab", "Return"])
        message = until(lambda: self.visible_windows() - windows)
        self.assertEqual(len(message), 1, "a message box tells of the failure")
        box = message.pop()
        subprocess.run(["xdotool", "windowfocus", "--sync", box], check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        self.assertTrue(until(lambda: box not in self.visible_windows()))
        self.assertEqual([r["method"] for r in self.service.call("GET", "/_admin/requests")[1]
                          if r["path"].startswith("/api/upload/")], ["DELETE", "DELETE"])
        self.assertEqual(self.rows(), kept)

    def test_7_list_failures_and_hostile_entries(self):
        hostile = {"id": "x", "url": "http://127.0.0.1:9/none.mp4",
                   "page_url": "<img src=x onerror=\"document.title='owned'\">\u0007 & <b>bold</b>",
                   "file_type": "", "size": 1536, "created_at": 0, "thumb_url": None}
        cases = [
            ("failure", {"mode": "reply", "status": 500, "body": "boom", "path": "/api/uploads"},
             "Failed to load uploads: Server error: boom"),
            ("garbage", {"mode": "reply", "status": 200, "body": "<html>", "path": "/api/uploads"},
             "Failed to load uploads: Parse error: error decoding response body"),
            ("empty", {"mode": "reply", "status": 200, "path": "/api/uploads",
                       "body": json.dumps({"uploads": [], "used": 0, "limit": 0})}, "No uploads yet"),
        ]
        for name, rule, line in cases:
            with self.subTest(name):
                self.service.clear_rules()
                self.service.rule(**rule)
                self.click("#refresh-history")
                self.assertTrue(until(lambda: self.shown("#history-empty") and self.text("#history-empty") == line),
                                self.text("#history-empty"))
                self.assertEqual(self.rows(), [])
        self.assertEqual((self.text("#quota-text"), self.js(
            "const f = document.getElementById('quota-fill').style; return [f.width, f.background]")),
            ("0 B / 0 B", ["0%", "rgb(79, 140, 255)"]))

        self.service.clear_rules()
        self.service.rule(mode="reply", status=200, path="/api/uploads",
                          body=json.dumps({"uploads": [hostile], "used": 300, "limit": 200}))
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 1))
        self.assertEqual(self.rows()[0][:2], ["MP4", hostile["page_url"]], "shown literally")
        self.assertEqual(self.js("return document.querySelectorAll('.history-url *').length"), 0)
        self.assertNotEqual(self.js("return document.title"), "owned")
        self.assertEqual(self.text("#quota-text"), "300 B / 200 B")
        # The fill is as wide as the share (its box grows past the track once its transition
        # ends); the track clips it, so that nothing of it shows beyond the track.
        fill = self.js("const f = document.getElementById('quota-fill'); "
                       "return [f.style.width, f.style.backgroundImage, "
                       "getComputedStyle(f.parentElement).overflowX]")
        self.assertEqual(fill, ["150%", "linear-gradient(90deg, rgb(229, 72, 77), rgb(255, 107, 107))",
                                "hidden"])
        self.assertTrue(self.js("const u = document.querySelector('.history-url'); "
                                "return u.scrollWidth >= u.clientWidth && "
                                "getComputedStyle(u).textOverflow === 'ellipsis'"))

    def test_7b_a_huge_list_is_shown_whole_and_the_page_keeps_answering(self):
        # In the records' array form (id, url, page_url, file_type, size, created_at), to stay small.
        entries = [[f"{n}", "u", f"https://x/v/{n}", "gif", n, 0] for n in range(10_000)]
        self.service.rule(mode="reply", status=200, path="/api/uploads",
                          body=json.dumps({"uploads": entries, "used": 1, "limit": 2}))
        self.click("#refresh-history")
        count = lambda: self.js("return document.querySelectorAll('#history-list .history-item').length")
        self.assertEqual(until(lambda: count() == 10_000 and count(), 60), 10_000)
        self.assertEqual(self.rows()[-1][1], "https://x/v/9999")
        started = time.monotonic()
        self.assertEqual(self.invoke("get_app_version"), {"ok": "0.7.1"})
        self.assertLess(time.monotonic() - started, 5, "the page still answers")
        self.service.clear_rules()
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 2, 30))

    def test_7e_a_reload_keeps_the_rows_of_unchanged_entries_only(self):
        self.open_tab("history")

        def listing(*entries):
            self.service.clear_rules()
            self.service.rule(mode="reply", status=200, path="/api/uploads",
                              body=json.dumps({"uploads": [list(entry) for entry in entries], "used": 1,
                                               "limit": 2}))
            self.click("#refresh-history")

        same, changed, gone, twice = (["1", "u", "https://x/v/same", "gif", 1, 0],
                                      ["2", "u", "https://x/v/old", "gif", 2, 0],
                                      ["3", "u", "https://x/v/gone", "mp4", 3, 0],
                                      ["4", "u", "https://x/v/twice", "gif", 4, 0])
        listing(same, changed, gone, twice)
        self.assertTrue(until(lambda: [row[1] for row in self.rows()] ==
                              ["https://x/v/same", "https://x/v/old", "https://x/v/gone", "https://x/v/twice"], 30))
        self.js("document.querySelectorAll('#history-list .history-item').forEach((row, n) => row.mark = n)")
        listing(twice, ["2", "u", "https://x/v/new", "gif", 2, 0], same, twice)
        marks = lambda: self.js("return [...document.querySelectorAll('#history-list .history-item')]"
                                ".map((row) => [row.querySelector('.history-url').textContent, row.mark ?? null])")
        self.assertTrue(until(lambda: len(self.rows()) == 4 and self.rows()[1][1] == "https://x/v/new", 30))
        self.assertEqual(marks(), [["https://x/v/twice", 3], ["https://x/v/new", None], ["https://x/v/same", 0],
                                   ["https://x/v/twice", None]])
        # The kept row still acts for its entry.
        self.click("#history-list .history-item:nth-child(3) .copy-btn")
        self.assertTrue(until(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                                     text=True).stdout == "https://x/v/same", 30))
        self.service.clear_rules()
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 2, 30))

    def test_7f_a_long_list_goes_in_lot_by_lot_and_a_reload_ends_the_lots(self):
        self.open_tab("history")
        entries = [[f"{n}", "u", f"https://x/v/{n}", "gif", n, 0] for n in range(200)]
        self.service.clear_rules()
        self.service.rule(mode="reply", status=200, path="/api/uploads", count=1,
                          body=json.dumps({"uploads": entries, "used": 1, "limit": 2}))
        # Each observer call sees what one task put in. Once the first lot is in, it records
        # whether the lot reaches below the view and has the list loaded again.
        self.js("""
            const list = document.getElementById('history-list');
            window.lots = [];
            window.observer = new MutationObserver((changes) => {
              const added = changes.reduce((count, change) => count + change.addedNodes.length, 0);
              if (!added) return;
              window.lots.push(added);
              if (window.lots.length === 1) {
                window.filled = list.lastElementChild.getBoundingClientRect().bottom >= innerHeight;
              }
            });
            window.observer.observe(list, {childList: true});
            """)
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 200, 30), len(self.rows()))
        lots = self.js("return window.lots")
        self.assertGreater(len(lots), 2, lots)
        self.assertLess(max(lots), 100, lots)
        self.assertTrue(self.js("return window.filled"), "the first lot fills the view")
        self.assertEqual([row[1] for row in self.rows()], [f"https://x/v/{n}" for n in range(200)])

        # A load that starts while the lots of another still come in ends them: only its own
        # answer is shown.
        self.service.rule(mode="reply", status=200, path="/api/uploads", count=1,
                          body=json.dumps({"uploads": entries, "used": 1, "limit": 2}))
        self.service.rule(mode="reply", status=200, path="/api/uploads",
                          body=json.dumps({"uploads": entries[:3], "used": 1, "limit": 2}))
        self.js("""
            const list = document.getElementById('history-list');
            window.observer.disconnect();
            window.largest = 0;
            let reloaded = false;
            window.observer = new MutationObserver(() => {
              window.largest = Math.max(window.largest, list.children.length);
              if (list.children.length && !reloaded) {
                reloaded = true;
                document.getElementById('refresh-history').click();
              }
            });
            window.observer.observe(list, {childList: true});
            """)
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 3, 30), len(self.rows()))
        time.sleep(0.5)  # the lots of the first answer would have come in by now
        self.assertEqual([row[1] for row in self.rows()], [f"https://x/v/{n}" for n in range(3)])
        self.assertLess(self.js("return window.largest"), 200)
        self.js("window.observer.disconnect()")
        self.service.clear_rules()
        self.click("#refresh-history")
        self.assertTrue(until(lambda: len(self.rows()) == 2, 30))

    # -- the window closed and opened again while the page works -----------------------------------

    def hide_main(self):
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovalin$"],
                                capture_output=True, text=True).stdout.split()[0]
        subprocess.run([CLOSE_REQUEST, window], check=True)
        self.assertTrue(until(lambda: not self.visible_title("Tovalin"), 30), "the close button hides it")
        self.assertEqual(self.invoke("plugin:window|is_visible"), {"ok": False})

    def show_main(self):
        """Shows the main window again as a second launch of the program does."""
        second = subprocess.run([PROGRAM], env=self.env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(until(lambda: self.visible_title("Tovalin"), 30), "shown again")

    def thumbnails_loaded(self):
        return self.js("return [...document.querySelectorAll('#history-list .history-thumb')].map((box) => "
                       "box.querySelector('.history-thumb-placeholder').classList.contains('hidden'))")

    def test_7c_a_list_load_survives_the_window_hidden_midway(self):
        listed = self.service.call("GET", "/api/uploads", key=self.key)[1]
        expected = [["GIF" if u["file_type"] == "gif" else "MP4", u["page_url"]] for u in listed["uploads"]]
        quota = f"{listed['used'] / 1024:.1f} KB / 2.0 MB"
        # The service answers while the window is hidden, or only once it is shown again.
        for answered_hidden in (True, False):
            with self.subTest(answered_hidden=answered_hidden):
                self.service.call("DELETE", "/_admin/requests")
                self.service.rule(mode="hold", path="/api/uploads", count=1)
                self.js("document.getElementById('quota-text').textContent = ''")
                self.click("#refresh-history")
                self.assertTrue(until(lambda: self.service.requests("/api/uploads"), 30), "the load is sent")
                self.assertEqual(self.rows(), [], "the list waits for the answer")
                self.hide_main()
                if answered_hidden:
                    self.service.release()
                    self.assertTrue(until(lambda: len(self.rows()) == 2, 30), "applied while hidden")
                self.show_main()
                if not answered_hidden:
                    self.service.release()
                self.assertTrue(until(lambda: len(self.rows()) == 2, 30), self.text("#history-empty"))
                self.assertEqual([row[:2] for row in self.rows()], expected)
                self.assertFalse(self.shown("#history-empty"))
                self.assertEqual(self.text("#quota-text"), quota)
                self.assertEqual(until(lambda: all(self.thumbnails_loaded()), 30) and self.thumbnails_loaded(),
                                 [True, True], "the thumbnails load")
                self.assertEqual(self.text(".tab-btn.active"), "Uploads")
                self.assertEqual(len(self.service.requests("/api/uploads")), 1, "showing does not reload")

    def test_7d_a_save_and_unsaved_edits_survive_the_window_hidden(self):
        self.open_tab("settings")
        saved = dict(self.stored(), quality=61, fps=int(self.js("return document.getElementById('fps').value")))
        self.js("const q = document.getElementById('quality'); q.value = '61';"
                "q.dispatchEvent(new Event('input'))")
        # The save runs on while the window closes at once.
        self.js("document.getElementById('save-settings').click()")
        self.hide_main()
        self.assertEqual(until(lambda: self.stored() == saved and self.stored(), 30), saved)
        self.show_main()
        # An edit that was never saved stays on the form, and is saved later as it shows; the page
        # is the same page, not loaded again.
        self.js("const q = document.getElementById('quality'); q.value = '62';"
                "q.dispatchEvent(new Event('input')); window.beforeHiding = true")
        self.hide_main()
        self.show_main()
        self.assertTrue(self.js("return window.beforeHiding === true"), "the page was not loaded again")
        self.assertEqual(self.js("return [document.getElementById('quality').value, "
                                 "document.getElementById('quality-value').textContent]"), ["62", "62"])
        self.assertEqual(self.stored(), saved, "nothing is saved by hiding")
        self.click("#save-settings")
        self.assertEqual(until(lambda: self.stored()["quality"] == 62 and self.stored(), 30),
                         dict(saved, quality=62))
        self.open_tab("history")
        self.assertTrue(until(lambda: len(self.rows()) == 2, 30))

    def test_8_upload_complete_reloads_only_the_shown_list(self):
        self.service.clear_rules()
        calls = lambda: len(self.service.requests("/api/uploads"))
        before = calls()
        self.invoke("plugin:event|emit", {"event": "upload-complete", "payload": None})
        self.assertTrue(until(lambda: calls() == before + 1), "the Uploads tab reloads")
        self.open_tab("settings")
        before = calls()
        self.invoke("plugin:event|emit", {"event": "upload-complete", "payload": None})
        time.sleep(1)
        self.assertEqual(calls(), before, "the Settings tab does not")
        self.open_tab("history")
        self.assertTrue(until(lambda: len(self.rows()) == 2))

    # -- account deletion and sign-out --------------------------------------------------------------

    def test_9a_account_deletion_needs_the_password(self):
        self.open_tab("settings")
        self.click("#btn-delete-account")
        self.assertTrue(self.shown("#delete-account-confirm"))
        self.assertFalse(self.shown("#btn-delete-account"))
        self.assertEqual(self.js("return document.activeElement.id"), "delete-password")
        self.shot("danger-zone")
        self.driver.type("#delete-password", "\ue007")  # Enter
        self.assertEqual(until(lambda: self.text("#delete-account-error")), "Enter your password to confirm.")
        self.driver.type("#delete-password", "wrong password")
        self.click("#btn-delete-confirm")
        self.assertEqual(until(lambda: self.text("#delete-account-error")), "Incorrect password")
        self.assertEqual(self.js("const b = document.getElementById('btn-delete-confirm');"
                                 "return [b.disabled, b.textContent]"), [False, "Permanently delete"])
        self.assertEqual(keyring_key(), self.key, "the key stays")
        self.click("#btn-delete-cancel")
        self.assertFalse(self.shown("#delete-account-confirm"))
        self.assertEqual(self.js("return [document.getElementById('delete-password').value,"
                                 "document.getElementById('delete-account-error').textContent]"), ["", ""])

    def test_9b_a_second_enter_during_a_deletion_sends_nothing(self):
        self.click("#btn-delete-account")
        self.service.rule(mode="stall", path="/api/account", count=1)
        self.driver.type("#delete-password", "correct horse\ue007")
        self.assertTrue(until(lambda: self.text("#btn-delete-confirm") == "Deleting..."))
        self.driver.type("#delete-password", "\ue007")
        time.sleep(0.5)
        self.assertEqual(len(self.service.requests("/api/account")), 1)
        self.assertTrue(self.js("return document.getElementById('btn-delete-confirm').disabled"))

    def test_9c_account_deletion_for_real(self):
        if self.shown("#delete-account-confirm"):
            self.click("#btn-delete-cancel")
        self.click("#btn-delete-account")
        self.driver.type("#delete-password", "correct horse")
        self.click("#btn-delete-confirm")
        self.assertTrue(until(lambda: self.shown("#auth-view"), 15), self.text("#delete-account-error"))
        self.assertEqual(self.service.call("POST", "/api/login",
                                           {"email": "ada@example.com", "password": "correct horse"})[0], 401)
        self.assertEqual(keyring_key(), "", "the key is gone from the keyring")
        self.assertEqual(self.stored()["api_key"], "")
        self.assertFalse(self.shown("#delete-account-confirm"))
        self.shot("sign-in")

    # -- sign-in and registration: they address the built-in service address -------------------------

    def signed_in_locally(self):
        if not self.signs_in_locally:
            self.skipTest(f"the program signs in at {BUILT_IN_URL}; build it with "
                          "-DTOVALIN_DEFAULT_SERVICE_URL=http://127.0.0.1:PORT")

    def sign_in(self, button, email, password):
        self.js("document.getElementById('auth-email').value = '';"
                "document.getElementById('auth-password').value = ''")
        self.driver.type("#auth-email", email)
        self.driver.type("#auth-password", password)
        self.click(button)

    def test_9d_sign_in_errors(self):
        self.signed_in_locally()
        cases = [
            ("#btn-login", "   ", "whatever", "All fields are required"),
            ("#btn-login", "ada@example.com", "correct horse", "Invalid e-mail or password"),
            ("#btn-register", "bob@example.com", "12345", "Password must be at least 6 characters"),
        ]
        for button, email, password, error in cases:
            with self.subTest(error):
                self.sign_in(button, email, password)
                self.assertEqual(until(lambda: self.text("#auth-error") == error and error), error)
                self.assertIn("error", self.js("return document.getElementById('auth-error').className"))
        self.assertTrue(self.shown("#auth-view"))

    def test_9da_sign_in_and_create_account_share_their_row_equally(self):
        self.assertTrue(until(lambda: self.shown("#auth-view")))
        # The card fades in moving: read every box at once, once it has come to rest.
        self.assertTrue(until(lambda: self.js("return document.getAnimations().length === 0")))
        row, sign_in, create = self.js(
            "return ['.auth-buttons', '#btn-login', '#btn-register'].map((css) => {"
            "const r = document.querySelector(css).getBoundingClientRect();"
            "return {x: r.x, y: r.y, width: r.width, height: r.height}; })")
        self.assertEqual(sign_in["width"], create["width"], (sign_in, create))
        self.assertEqual((sign_in["y"], sign_in["height"]), (create["y"], create["height"]))
        self.assertEqual(sign_in["x"], row["x"])
        self.assertAlmostEqual(create["x"] + create["width"], row["x"] + row["width"], 3)
        self.assertAlmostEqual(create["x"] - (sign_in["x"] + sign_in["width"]), 8, 3)

    def test_9e_register_then_sign_out_and_sign_in(self):
        self.signed_in_locally()
        self.sign_in("#btn-register", " bob@example.com ", "secret pw")
        self.assertTrue(until(lambda: self.shown("#app-view")), self.text("#auth-error"))
        registered = keyring_key()
        self.assertTrue(registered)
        self.assertEqual(self.stored()["server_url"], BUILT_IN_URL)
        self.assertEqual(self.text(".tab-btn.active"), "Settings")
        self.assertEqual(until(lambda: self.text("#quota-text") == "0 B / 2.0 MB" and "ok"), "ok",
                         "the quota after sign-in")

        before = self.stored()
        self.click("#btn-logout")
        self.assertTrue(until(lambda: self.shown("#auth-view")))
        self.assertEqual(self.text("#auth-error"), "")
        self.assertEqual(keyring_key(), "")
        self.assertEqual(self.stored(), before, "every other setting stays")

        self.sign_in("#btn-login", "bob@example.com", "secret pw")
        self.assertTrue(until(lambda: self.shown("#app-view")), self.text("#auth-error"))
        self.assertNotIn(keyring_key(), ("", registered), "a new key from the sign-in")


if __name__ == "__main__":
    unittest.main()
