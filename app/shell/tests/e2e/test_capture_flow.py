"""Recordings and screenshots for real, from the shortcut to the link: the built program on a desktop
with a window manager (openbox), a notification daemon (dunst) and a Secret Service, signed in to
the project's upload service, driven as a person would. xdotool presses the shortcuts, drags the
region on the overlay and clicks the pill's stop button; under the region runs a window of another
process with a known pattern (red, green and blue quadrants and one whose grey steps every 100 ms).
What the service received is read back with ffmpeg, the link from the clipboard by xclip, the
notifications by dbus-monitor, and the progress phases by a listener in the main page.

Environment: TOVALIN_PROGRAM, TOVALIN_SERVICE_SCRIPT, TOVALIN_PATTERN_WINDOW (the pattern window
`pattern_window X Y W H TITLE`). Runs inside with-keyring.sh and scripts/with-desktop.sh with
TOVALIN_WINDOW_MANAGER=openbox.
"""

import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from program import (BRIDGE, INVOKE, children, geometry, launch_inspected, page_handles, pid_alive,
                     stop, xdotool)
from test_main_page import Service
from webdriver import Driver, WebDriverError, until

PROGRAM = os.environ["TOVALIN_PROGRAM"]
PATTERN_WINDOW = os.environ["TOVALIN_PATTERN_WINDOW"]
# The pages by their windows' labels.
MAIN_PAGE, PILL_PAGE, OVERLAY_PAGE = "main", "recording", "overlay"
WAIT = 60  # seconds for anything the program does; a loaded machine is slow, never stuck

# The pattern window's size; its quadrants meet in its middle.
PATTERN_W, PATTERN_H = 600, 400
# The dragged selection, in pixels of the pattern window: odd on purpose, so that a recording is
# rounded down to even (300 x 200) and a screenshot is not.
DRAG = (150, 100, 301, 201)
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)
# Points of a frame (x, y in the captured region) and the pattern's colour there: 6 pixels on
# either side of where the quadrants meet, so that the region's offset is checked to that margin.
MEETING = (PATTERN_W // 2 - DRAG[0], PATTERN_H // 2 - DRAG[1])
PROBES = [((MEETING[0] - 6, MEETING[1] - 6), RED), ((MEETING[0] + 6, MEETING[1] - 6), GREEN),
          ((MEETING[0] - 6, MEETING[1] + 6), BLUE)]
MOVING = (MEETING[0] + 30, MEETING[1] + 30)  # inside the quadrant whose grey steps

WATCH_PAGE = f"""
const done = arguments[0];
window.seenProgress = [];
window.seenCompletes = 0;
import('{BRIDGE}').then((bridge) => Promise.all([
  bridge.listen('upload-progress', ({{ payload }}) => window.seenProgress.push([payload.phase, payload.percent])),
  bridge.listen('upload-complete', () => {{ window.seenCompletes += 1; }}),
])).then(() => done(true), (error) => done(String(error)));
"""

# The overlay counts the modes the program asks it for, so that a choice on its mode bar can be
# made after the program's own.
WATCH_OVERLAY = f"""
const done = arguments[0];
window.modesAsked = 0;
import('{BRIDGE}').then((bridge) => bridge.listen('capture-mode', () => {{ window.modesAsked += 1; }}))
  .then(() => done(true), (error) => done(String(error)));
"""

NOTIFY = re.compile(r'member=Notify\n\s+string "(.*?)"\n\s+uint32 \d+\n\s+string ".*?"\n'
                    r'\s+string "(.*?)"\n\s+string "(.*?)"\n\s+array \[', re.DOTALL)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=WAIT).stdout


def window_of(pid, title):
    """The id of the top-level window of process `pid` titled `title` exactly, or None."""
    for window in run("xdotool", "search", "--all", "--pid", str(pid), "--name", f"^{title}$").split():
        return window
    return None


def settled(window):
    """The window's geometry when two readings a moment apart agree, else None."""
    first = geometry(window)
    time.sleep(0.3)
    return first if geometry(window) == first else None


def frames_of(path, width, height):
    """The decoded frames of a video or picture, each as rows of RGB bytes."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "pipe:1"], capture_output=True, check=True, timeout=WAIT).stdout
    size = width * height * 3
    return [raw[start:start + size] for start in range(0, len(raw) - size + 1, size)]


def holds_a_frame(path):
    """Whether ffmpeg decodes a first picture from the video at `path`, however it ends."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-frames:v", "1",
                           "-f", "null", "-"], capture_output=True, timeout=WAIT).returncode == 0


def pixel(frame, width, point):
    at = (point[1] * width + point[0]) * 3
    return tuple(frame[at:at + 3])


def near(colour, expected):
    return all(abs(a - b) <= 48 for a, b in zip(colour, expected))


class ProgramOnDesktop(unittest.TestCase):
    """The desktop, the signed-in account and one run of the program for a class of rows; the rows
    run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.tmp = os.path.join(cls.work.name, "tmp")  # the program's temporary folder
        settings_dir = os.path.join(cls.work.name, "settings")
        os.makedirs(cls.tmp)
        os.makedirs(settings_dir)
        cls.settings_file = os.path.join(settings_dir, "settings.json")
        cls.processes = []
        cls.driver = None
        cls.service = Service()
        try:
            cls.start_desktop_helpers()
            cls.sign_in()
            cls.write_settings(output_format="mp4")
            cls.start_program(settings_dir)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_desktop_helpers(cls):
        cls.notifications_log = os.path.join(cls.work.name, "notifications.log")
        with open(cls.notifications_log, "w") as log:
            monitor = subprocess.Popen(
                ["dbus-monitor", "interface='org.freedesktop.Notifications',member='Notify'"],
                stdout=log, stderr=subprocess.DEVNULL)
        cls.processes.append(monitor)
        cls.processes.append(subprocess.Popen(["dunst"], stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL,
                                              env=dict(os.environ, HOME=cls.work.name)))
        assert until(lambda: "true" in run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"), WAIT)
        pattern = subprocess.Popen([PATTERN_WINDOW, "200", "300", str(PATTERN_W), str(PATTERN_H),
                                    "Capture Pattern"], stdout=subprocess.PIPE, text=True)
        cls.processes.append(pattern)
        ready, _, _ = select.select([pattern.stdout], [], [], WAIT)
        assert ready and pattern.stdout.readline() == "ready\n", "the pattern window is drawn"
        window = until(lambda: window_of(pattern.pid, "Capture Pattern"), WAIT)
        # The window manager places the window where it likes: the pattern is where X has it, once
        # it stays put.
        cls.pattern_at = until(lambda: settled(window), WAIT)
        assert cls.pattern_at and cls.pattern_at[2:4] == (PATTERN_W, PATTERN_H), cls.pattern_at

    @classmethod
    def sign_in(cls):
        cls.key = cls.service.register()
        cls.store_key(cls.key)

    @staticmethod
    def store_key(key):
        """Where the signed-in program keeps its key: its entry in the Secret Service."""
        subprocess.run(["secret-tool", "store", "--label=Tovalin API key", "xdg:schema",
                        "dev.tovalin.Credential", "service", "tovalin", "account", "api_key"],
                       input=key, text=True, check=True, timeout=WAIT)

    @classmethod
    def write_settings(cls, output_format, server_url=None):
        with open(cls.settings_file, "w") as file:
            json.dump({"server_url": server_url or cls.service.url, "api_key": "",
                       "audio_device": "", "fps": 30, "hotkey": "Ctrl+Alt+R",
                       "screenshot_hotkey": "Ctrl+Alt+S", "output_format": output_format,
                       "quality": 50, "show_cursor": False}, file)

    @classmethod
    def start_program(cls, settings_dir):
        cls.log_path = os.path.join(cls.work.name, "program.log")
        with open(cls.log_path, "w") as log:
            cls.program, inspector = launch_inspected(
                PROGRAM, log=log,
                env=dict(os.environ, HOME=cls.work.name, XDG_CONFIG_HOME=cls.work.name + "/config",
                         XDG_CACHE_HOME=cls.work.name + "/cache", TMPDIR=cls.tmp,
                         TOVALIN_SETTINGS_DIR=settings_dir,
                         # The web processes stay off the accessibility bus: its socket is one
                         # per user, shared by every desktop that runs beside this one.
                         WEBKIT_A11Y_BUS_ADDRESS="", **cls.program_environment()))
        cls.driver = Driver.attach(inspector, WAIT)
        cls.handles = page_handles(cls.driver, WAIT)
        assert {MAIN_PAGE, PILL_PAGE, OVERLAY_PAGE} <= set(cls.handles), cls.handles
        cls.driver.switch_to(cls.handles[OVERLAY_PAGE])
        assert cls.driver.execute_async(WATCH_OVERLAY) is True
        cls.driver.switch_to(cls.handles[MAIN_PAGE])
        assert cls.driver.execute_async(WATCH_PAGE) is True

    @classmethod
    def program_environment(cls):
        """Variables the program gets beyond the desktop's own."""
        return {}

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.close()
        if getattr(cls, "program", None):
            stop(cls.program)
            # What the program said, for a failure's report (ctest shows it only then).
            with open(cls.log_path, errors="replace") as log:
                sys.stderr.write("--- the program's log ---\n" + log.read())
        for process in reversed(cls.processes):
            stop(process)
        cls.service.stop()
        cls.work.cleanup()

    # -- the person's side --------------------------------------------------------------------

    def page(self, label, script, *args):
        self.driver.switch_to(self.handles[label])
        return self.driver.execute(script, *args)

    def invoke(self, label, command, args=None):
        """A command called from the page of window `label`: {"ok": answer} or {"err": text}."""
        self.driver.switch_to(self.handles[label])
        return self.driver.execute_async(INVOKE, command, args or {})

    def shown(self, title):
        window = window_of(self.program.pid, title)
        return bool(window) and geometry(window)[4]

    def drag(self, mode, shortcut, choose=False):
        """Opens the overlay by `shortcut`, with `choose` picks `mode` on its mode bar, and drags
        the selection over the pattern."""
        modes = lambda: self.page(OVERLAY_PAGE, "return window.modesAsked")
        asked = modes()
        xdotool("key", shortcut)
        self.assertTrue(until(lambda: self.shown("Capture Overlay"), WAIT), "the overlay opens")
        active = f"btn-{mode}"
        if choose:
            self.assertTrue(until(lambda: modes() > asked, WAIT), "the program has set the mode")
            overlay = geometry(window_of(self.program.pid, "Capture Overlay"))
            button = self.page(OVERLAY_PAGE, "const r = document.getElementById(arguments[0])"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]",
                               active)
            xdotool("mousemove", str(overlay[0] + round(button[0])),
                    str(overlay[1] + round(button[1])), "click", "1")
        self.assertTrue(until(lambda: self.page(
            OVERLAY_PAGE, "return document.getElementById(arguments[0]).classList.contains('active')",
            active), WAIT), f"the overlay is in {mode} mode")
        x, y = self.pattern_at[0] + DRAG[0], self.pattern_at[1] + DRAG[1]
        xdotool("mousemove", str(x), str(y), "mousedown", "1")
        xdotool("mousemove", str(x + DRAG[2] // 2), str(y + DRAG[3] // 2))
        xdotool("mousemove", str(x + DRAG[2]), str(y + DRAG[3]), "mouseup", "1")

    def record(self, stop_by, encoder_stays=True, before_stop=lambda: None):
        """A recording of the dragged region, stopped when the pill has counted three seconds (and
        `before_stop` has run), by the pill's button, the shortcut or both at once; the encoder
        that ran it (with `encoder_stays` false, an encoder that may be gone at once is not looked
        for: None)."""
        notes = len(self.notifications())
        self.drag("record", "ctrl+alt+r")
        self.assertTrue(until(lambda: self.shown("Recording"), WAIT), "the pill is shown")
        self.assertTrue(until(lambda: self.shown("Region Border"), WAIT), "the outline is shown")
        encoder = [None]
        if encoder_stays:
            encoder = until(lambda: [p for p, name, _ in children(self.program.pid)
                                     if name == "ffmpeg"], WAIT)
            self.assertEqual(len(encoder), 1, "one encoder runs")
        self.assertEqual(until(lambda: self.notifications()[notes:], WAIT)[0],
                         ("Recording", "Press Ctrl+Alt+R to stop"))
        self.assertTrue(until(lambda: self.page(
            PILL_PAGE, "return document.getElementById('timer').textContent") >= "0:03", WAIT))
        stops = {"shortcut": ["key", "ctrl+alt+r"]}
        if stop_by != "shortcut":
            pill = until(lambda: settled(window_of(self.program.pid, "Recording")), WAIT)
            button = self.page(PILL_PAGE, "const r = document.getElementById('stop-btn')"
                               ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]")
            stops["pill"] = ["mousemove", str(pill[0] + round(button[0])),
                             str(pill[1] + round(button[1])), "click", "1"]
            # Both at once: one X request after the other, faster than any flow can start.
            stops["both"] = stops["pill"] + stops["shortcut"]
        before_stop()
        xdotool(*stops[stop_by])
        self.assertTrue(until(lambda: not self.shown("Recording"), WAIT), "the pill is hidden")
        self.assertTrue(until(lambda: not self.shown("Region Border"), WAIT),
                        "the outline is hidden")
        return encoder[0]

    # -- what came of it ----------------------------------------------------------------------

    def notifications(self):
        """(title, body) of every notification asked for so far."""
        with open(self.notifications_log) as file:
            return [(title, body) for _, title, body in NOTIFY.findall(file.read())]

    def next_notification(self, after):
        found = until(lambda: self.notifications()[after:], WAIT)
        self.assertTrue(found, "a notification follows")
        return found[0]

    def log_text(self):
        with open(self.log_path, errors="replace") as file:
            return file.read()

    def temporary_files(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.tmp, "*"))
                      if os.path.basename(p).startswith(("quessel-capture-", "tovalin-shot-", "tovalin-poster-")))

    def progress(self):
        return self.page(MAIN_PAGE, "return [window.seenProgress, window.seenCompletes]")

    def reset_watch(self):
        self.page(MAIN_PAGE, "window.seenProgress = []; window.seenCompletes = 0;")

    def setUp(self):
        self.reset_watch()
        self.service.call("DELETE", "/_admin/requests")
        self.assertEqual(self.temporary_files(), [], "no capture is left from before")

    def download(self, link, name):
        path = os.path.join(self.work.name, name)
        with urllib.request.urlopen(link, timeout=WAIT) as reply, open(path, "wb") as file:
            file.write(reply.read())
        return path

    def assert_pattern(self, path, size, moving, scale=1.0):
        """The capture at `path` is `size` and shows the pattern at the region's offset, in every
        frame (scaled by `scale` against the region); with `moving`, the stepping grey takes more
        than one value over its frames."""
        probe = json.loads(run("ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height", "-of", "json", path))["streams"][0]
        self.assertEqual((probe["width"], probe["height"]), size)
        frames = frames_of(path, *size)
        self.assertGreaterEqual(len(frames), 2 if moving else 1)
        at = lambda point: (round(point[0] * scale), round(point[1] * scale))
        # The first frames may still show the overlay where the compositor is slow to repaint.
        later = frames[len(frames) // 2:]
        for number, frame in enumerate(later, len(frames) - len(later)):
            for point, colour in PROBES:
                seen = pixel(frame, size[0], at(point))
                self.assertTrue(near(seen, colour), f"frame {number}: {colour} at {point}: {seen}")
        if moving:
            greys = {pixel(frame, size[0], at(MOVING))[1] // 20 for frame in later}
            self.assertGreater(len(greys), 1, "the pattern moves in the recording")

    def assert_progress_hidden(self):
        self.assertTrue(until(lambda: not self.shown("Uploading..."), WAIT),
                        "the progress window is hidden at the end")

    def assert_removed(self):
        """The flow removes its files after it has announced the link."""
        until(lambda: self.temporary_files() == [], WAIT)
        self.assertEqual(self.temporary_files(), [], "the capture files are removed")

    def assert_no_encoder_left(self):
        self.assertEqual([c for c in children(self.program.pid) if c[1] == "ffmpeg"], [])

    def assert_uploaded(self, notes, parts, link_kind):
        """The recording was uploaded with `parts`, its link (to the `link_kind` file) copied and
        announced, and its files removed; the link's file."""
        title, body = self.next_notification(notes)
        self.assertEqual(title, "Capture uploaded!", body)
        link = body.removeprefix("Link copied: ")
        self.assertTrue(link.startswith(self.service.url + "/files/") and link.endswith(link_kind),
                        link)
        self.assertEqual(run("xclip", "-o", "-selection", "clipboard"), link)
        uploads = [r for r in self.service.call("GET", "/_admin/requests")[1]
                   if r["path"] == "/api/upload"]
        self.assertEqual([[p["name"] for p in r["parts"]] for r in uploads], [parts])
        self.assertEqual(until(lambda: self.progress()[1] == 1 and self.progress(), WAIT)[1], 1,
                         "upload-complete reaches the page")
        self.assert_removed()
        self.assert_no_encoder_left()
        self.assert_progress_hidden()
        return self.download(link, "received" + link_kind)

    def uploaded_mp4(self):
        """The MP4 of the newest upload, from the service's list."""
        status, listing = self.service.call("GET", "/api/uploads", key=self.key)
        self.assertEqual(status, 200, listing)
        link = next(u["url"] for u in listing["uploads"] if u["file_type"] == "mp4")
        return self.download(link, "received-beside.mp4")

    def phases(self, second):
        return [["Preparing capture...", 5], [second, 20], ["Uploading...", 50],
                ["Upload complete!", 100]]


class CaptureFlow(ProgramOnDesktop):
    """Recordings and screenshots with the real ffmpeg; the last row ends the program."""

    def test_1_mp4_stopped_by_the_pill_is_uploaded_linked_and_removed(self):
        self.write_settings("mp4")
        notes = len(self.notifications())
        encoder = self.record(stop_by="pill")
        received = self.assert_uploaded(notes + 1, ["mp4", "thumb"], ".mp4")
        self.assertFalse(pid_alive(encoder))
        self.assert_pattern(received, (300, 200), moving=True)
        self.assertEqual(self.progress()[0], self.phases("Preparing upload..."))
        self.assertIn("[finish_capture] Done, hiding progress window", self.log_text())

    def test_2_gif_stopped_by_the_shortcut(self):
        self.write_settings("gif")
        notes = len(self.notifications())
        self.record(stop_by="shortcut")
        received = self.assert_uploaded(notes + 1, ["gif", "thumb"], ".gif")
        self.assert_pattern(received, (960, 640), moving=True, scale=960 / 300)
        self.assertEqual(self.progress()[0], self.phases("Converting to GIF..."))

    def test_3_both_links_the_gif_and_uploads_the_mp4_beside_it(self):
        self.write_settings("both")
        notes = len(self.notifications())
        self.record(stop_by="pill")
        received = self.assert_uploaded(notes + 1, ["mp4", "gif", "thumb"], ".gif")
        self.assert_pattern(received, (640, 427), moving=True, scale=640 / 300)
        self.assert_pattern(self.uploaded_mp4(), (300, 200), moving=True)
        self.assertEqual(self.progress()[0], self.phases("Converting to GIF..."))

    def test_4_screenshot_by_its_shortcut_keeps_the_odd_size(self):
        notes = len(self.notifications())
        self.drag("screenshot", "ctrl+alt+s")
        title, body = self.next_notification(notes)
        self.assertEqual(title, "Screenshot uploaded!", body)
        link = body.removeprefix("Link copied: ")
        self.assertEqual(run("xclip", "-o", "-selection", "clipboard"), link)
        self.assert_removed()
        self.assert_progress_hidden()
        self.assert_pattern(self.download(link, "received.png"), (301, 201), moving=False)
        # The command's own phase, then the upload's two.
        self.assertEqual(self.progress(), [[["Uploading...", 50], ["Uploading...", 50],
                                            ["Upload complete!", 100]], 1])

    def test_5_signed_out_the_recording_stays_without_a_word(self):
        subprocess.run(["secret-tool", "clear", "service", "tovalin", "account", "api_key"],
                       check=True, timeout=WAIT)
        try:
            self.write_settings("mp4")
            notes, logged = len(self.notifications()), len(self.log_text())
            self.record(stop_by="shortcut")
            kept = until(lambda: re.findall(
                r"\[finish_capture\] Upload did not succeed, keeping local capture at (.*)\n",
                self.log_text()[logged:]), WAIT)
            self.assertTrue(kept)
            self.assertIn("[finish_capture] No server configured, skipping upload",
                          self.log_text()[logged:])
            self.assertEqual(self.temporary_files(), [os.path.basename(kept[-1])])
            self.assert_pattern(kept[-1], (300, 200), moving=True)
            self.assertEqual(self.notifications()[notes:], [("Recording", "Press Ctrl+Alt+R to stop")])
            self.assertEqual(self.service.call("GET", "/_admin/requests")[1], [])
            self.assert_no_encoder_left()
            self.assert_progress_hidden()
            os.remove(kept[-1])
        finally:
            self.store_key(self.key)

    def test_6_service_down_both_files_are_kept_and_named(self):
        # Nothing listens on the discard port, and no test can take it.
        self.write_settings("both", server_url="http://127.0.0.1:9")
        try:
            notes = len(self.notifications())
            self.record(stop_by="pill")
            title, body = self.next_notification(notes + 1)
            self.assertEqual(title, "Upload failed")
            error, _, kept = body.partition("\nRecording kept at ")
            self.assertTrue(error.startswith("Error: ") and len(error) > len("Error: "), body)
            stem = os.path.splitext(os.path.basename(kept))[0]
            self.assertEqual(self.temporary_files(), [stem + ".gif", stem + ".mp4"])
            self.assertEqual(os.path.dirname(kept), self.tmp)
            self.assert_pattern(kept, (300, 200), moving=True)
            self.assert_no_encoder_left()
            self.assert_progress_hidden()
            for name in self.temporary_files():
                os.remove(os.path.join(self.tmp, name))
        finally:
            self.write_settings("mp4")

    def test_7_the_pill_and_the_shortcut_at_once_run_one_flow(self):
        notes, logged = len(self.notifications()), len(self.log_text())
        self.record(stop_by="both")
        self.assert_uploaded(notes + 1, ["mp4", "thumb"], ".mp4")
        # The later of the two stops finds the program idle: the shortcut then opens the overlay.
        if self.shown("Capture Overlay"):
            xdotool("key", "Escape")
            self.assertTrue(until(lambda: not self.shown("Capture Overlay"), WAIT))
        self.assertEqual(self.log_text()[logged:].count("[finish_capture] Starting..."), 1)
        self.assertEqual(self.notifications()[notes + 2:], [])

    def test_75_the_pill_stops_at_once_while_service_calls_stall(self):
        """Twelve quota checks that the service accepts and never answers, then the pill's stop:
        the recording ends while every one of them still waits, as long as it was asked."""
        self.service.rule(mode="stall", path="/api/quota", count=12, seconds=120)
        asked = {}

        def stall_service_calls():
            self.page(MAIN_PAGE, f"""
                window.quotaAnswers = 0;
                import('{BRIDGE}').then((bridge) => {{
                  for (let i = 0; i < 12; i++) {{
                    bridge.invoke('check_quota').finally(() => {{ window.quotaAnswers += 1; }})
                      .catch(() => {{}});
                  }}
                }});
                return null""")
            self.assertTrue(until(lambda: len(self.service.requests("/api/quota")) == 12, WAIT),
                            "twelve quota checks wait on the service")
            timer = self.page(PILL_PAGE, "return document.getElementById('timer').textContent")
            minutes, seconds = timer.split(":")
            asked["seconds"] = int(minutes) * 60 + int(seconds)

        try:
            notes = len(self.notifications())
            self.record(stop_by="pill", before_stop=stall_service_calls)
            self.assertEqual(self.page(MAIN_PAGE, "return window.quotaAnswers"), 0,
                             "the recording ended while every quota check still waited")
            received = self.assert_uploaded(notes + 1, ["mp4", "thumb"], ".mp4")
            length = float(run("ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                               "csv=p=0", received))
            # The pill's timer counts whole seconds: the stop came within the second after it.
            self.assertLess(length, asked["seconds"] + 3, "the recording ends when asked")
            self.assertGreater(length, asked["seconds"] - 2)
        finally:
            self.service.clear_rules()

    def test_8_screenshot_by_the_mode_bar_is_kept_when_the_upload_fails(self):
        self.service.rule(mode="reply", path="/api/upload", status=507,
                          body='{"error":"disk full"}')
        try:
            notes = len(self.notifications())
            self.drag("screenshot", "ctrl+alt+r", choose=True)
            title, body = self.next_notification(notes)
            self.assertEqual(title, "Upload failed")
            error, _, kept = body.partition("\nScreenshot kept at ")
            self.assertIn("disk full", error)
            self.assertEqual(os.path.dirname(kept), self.tmp)
            self.assertTrue(os.path.basename(kept).startswith("tovalin-shot-"), kept)
            self.assertEqual(self.temporary_files(), [os.path.basename(kept)])
            self.assert_pattern(kept, (301, 201), moving=False)
            self.assert_progress_hidden()
            os.remove(kept)
        finally:
            self.service.clear_rules()

    def test_9_quit_while_recording_ends_the_program_and_its_encoder(self):
        self.drag("record", "ctrl+alt+r")
        self.assertTrue(until(lambda: self.shown("Recording"), WAIT), "the pill is shown")
        encoder = until(lambda: [p for p, name, _ in children(self.program.pid) if name == "ffmpeg"],
                        WAIT)
        self.assertEqual(len(encoder), 1)
        self.assertTrue(until(lambda: self.page(
            PILL_PAGE, "return document.getElementById('timer').textContent") >= "0:01", WAIT))
        # What the tray's Quit asks of the shell: the program's exit with status 0.
        try:
            self.page(MAIN_PAGE, f"import('{BRIDGE}').then((b) => b.invoke('plugin:process|exit', "
                                 "{code: 0})); return null")
        except (WebDriverError, OSError):
            pass  # the program may be gone before the driver has its answer
        self.assertEqual(self.program.wait(WAIT), 0)
        self.assertTrue(until(lambda: not pid_alive(encoder[0]), WAIT), "the encoder ends too")
        # Nothing is finished first: the partial recording stays in the temporary folder, whole.
        files = self.temporary_files()
        self.assertEqual(len(files), 1, files)
        self.assertTrue(files[0].endswith(".mp4"))
        self.assert_pattern(os.path.join(self.tmp, files[0]), (300, 200), moving=False)
        os.remove(os.path.join(self.tmp, files[0]))


# Stands in for ffmpeg on the program's PATH. As the encoder (raw frames on standard input) it does
# what the file `mode` beside it says: "badinput" runs the real one with a sound source first among
# its inputs, which it cannot open, "tiny" writes a few bytes to its output and then reads its input
# to the end; "real", and every other use of ffmpeg (the GIF conversion, the poster, the device
# listing), runs the real one.
FAKE_FFMPEG = """#!/bin/sh
mode=$(cat "$(dirname "$0")/mode")
case " $* " in *" rawvideo "*)
  for last; do :; done
  case "$mode" in
    badinput) exec {real} -f pulse -i no-such-source "$@" ;;
    tiny) printf 'no video here' > "$last"; cat > /dev/null; exit 0 ;;
  esac
esac
exec {real} "$@"
"""
TOO_SMALL = ("Recording failed", "No video data captured. Check Screen Recording permission in "
             "System Preferences \u2192 Privacy & Security.")


class FailingEncoder(ProgramOnDesktop):
    """Encoders that fail, give too little, cannot be started or die midway, with a stand-in for
    ffmpeg first on the program's PATH; the program goes on working with the real one afterwards.
    No sound server can be reached: PULSE_SERVER names a socket that does not exist."""

    @classmethod
    def program_environment(cls):
        cls.real = shutil.which("ffmpeg")
        assert cls.real, "ffmpeg is installed"
        cls.bin = os.path.join(cls.work.name, "bin")
        os.makedirs(cls.bin)
        cls.fake = os.path.join(cls.bin, "ffmpeg")
        cls.install(FAKE_FFMPEG.format(real=cls.real))
        cls.use("real")
        return {"PATH": cls.bin + os.pathsep + os.environ["PATH"],
                "PULSE_SERVER": "unix:" + os.path.join(cls.work.name, "no-sound-server")}

    @classmethod
    def install(cls, script):
        """Replaces the stand-in as a whole, so that no start can find half a script."""
        with open(cls.fake + ".new", "w") as file:
            file.write(script)
        os.chmod(cls.fake + ".new", 0o755)
        os.replace(cls.fake + ".new", cls.fake)

    @classmethod
    def use(cls, mode):
        with open(os.path.join(cls.bin, "mode"), "w") as file:
            file.write(mode)

    def assert_too_small(self, notes, logged, size):
        """The flow's outcome for a result of `size` bytes: reported, removed, nothing uploaded."""
        self.assertEqual(self.next_notification(notes + 1), TOO_SMALL)
        log = lambda: self.log_text()[logged:]
        self.assertTrue(until(lambda: "[finish_capture] MP4 too small" in log(), WAIT), log())
        self.assertIn(f"[finish_capture] MP4 file size: {size} bytes\n", log())
        self.assertIn("[finish_capture] MP4 too small - FFmpeg likely failed to capture. Check "
                      "Screen Recording permission.\n", log())
        self.assertEqual(log().count("[finish_capture] Starting..."), 1)
        self.assertNotIn("[finish_capture] Done, hiding progress window", log())
        self.assertNotIn("[finish_capture] Upload", log())
        self.assert_removed()
        self.assert_no_encoder_left()
        self.assert_progress_hidden()
        only_first = [[["Preparing capture...", 5]], 0]
        self.assertEqual(until(lambda: self.progress() == only_first and only_first, WAIT) or
                         self.progress(), only_first)
        self.assertEqual(self.service.call("GET", "/_admin/requests")[1], [])
        self.assertEqual(self.notifications()[notes + 2:], [])

    def test_1_an_encoder_that_cannot_open_its_input_fails_the_start_with_its_reason(self):
        self.use("badinput")
        self.write_settings("both")
        try:
            self.page(OVERLAY_PAGE, "document.getElementById('error-msg').textContent = ''")
            notes, logged = len(self.notifications()), len(self.log_text())
            self.drag("record", "ctrl+alt+r")
            error = until(lambda: self.page(
                OVERLAY_PAGE, "return document.getElementById('error-msg').textContent"), WAIT)
            # ffmpeg's own words for the source it could not open.
            self.assertEqual(error, "Error: Recording failed to start: no-such-source: No such process")
            self.assertFalse(self.shown("Recording"), "no recording is shown")
            self.assertFalse(self.shown("Region Border"))
            self.assertEqual(self.invoke(PILL_PAGE, "recording_started_at"), {"ok": None})
            self.assertEqual(self.temporary_files(), [])
            self.assert_no_encoder_left()
            self.assertEqual(self.notifications()[notes:], [])
            self.assertNotIn("[finish_capture]", self.log_text()[logged:])
        finally:
            self.use("real")

    def test_2_a_result_under_1024_bytes_is_reported_and_removed(self):
        self.use("tiny")
        self.write_settings("mp4")
        notes, logged = len(self.notifications()), len(self.log_text())
        self.drag("record", "ctrl+alt+r")
        self.assertTrue(until(lambda: self.shown("Recording"), WAIT), "the pill is shown")
        written = until(lambda: [name for name in self.temporary_files() if os.path.getsize(
            os.path.join(self.tmp, name)) == len("no video here")], WAIT)
        self.assertEqual(len(written), 1, self.temporary_files())
        encoder = [p for p, name, _ in children(self.program.pid) if name == "ffmpeg"]
        self.assertEqual(len(encoder), 1, "the encoder still runs")
        self.assertTrue(until(lambda: self.page(
            PILL_PAGE, "return document.getElementById('timer').textContent") >= "0:02", WAIT))
        xdotool("key", "ctrl+alt+r")
        self.assertTrue(until(lambda: not self.shown("Recording"), WAIT), "the pill is hidden")
        self.assertTrue(until(lambda: not self.shown("Region Border"), WAIT),
                        "the outline is hidden")
        self.assert_too_small(notes, logged, len("no video here"))
        self.assertFalse(pid_alive(encoder[0]))

    def test_3_an_encoder_that_cannot_start_leaves_the_program_idle(self):
        # Executable, but its interpreter does not exist: the system refuses to start it.
        self.install("#!/nonexistent/interpreter\n")
        try:
            self.page(OVERLAY_PAGE, "document.getElementById('error-msg').textContent = ''")
            notes = len(self.notifications())
            self.drag("record", "ctrl+alt+r")
            error = until(lambda: self.page(
                OVERLAY_PAGE, "return document.getElementById('error-msg').textContent"), WAIT)
            self.assertTrue(error.startswith("Error: Recording failed to start: ") and
                            len(error) > len("Error: Recording failed to start: "), error)
            self.assertTrue(until(lambda: not self.shown("Capture Overlay"), WAIT),
                            "the overlay stays hidden")
            self.assertFalse(self.shown("Recording"))
            self.assertFalse(self.shown("Region Border"))
            self.assertEqual(self.temporary_files(), [])
            self.assert_no_encoder_left()
            self.assertEqual(self.notifications()[notes:], [])
        finally:
            self.install(FAKE_FFMPEG.format(real=self.real))

    def test_4_afterwards_a_recording_is_delivered(self):
        self.use("real")
        self.write_settings("mp4")
        notes = len(self.notifications())
        self.record(stop_by="pill")
        received = self.assert_uploaded(notes + 1, ["mp4", "thumb"], ".mp4")
        self.assert_pattern(received, (300, 200), moving=True)

    def recording_that_fails(self, fail):
        """Starts a recording with the real encoder, lets it run two seconds and calls `fail`; the
        recording must then end by itself at once. Answers the failure's reason and the file kept."""
        self.use("real")
        self.write_settings("mp4")
        notes, logged = len(self.notifications()), len(self.log_text())
        self.drag("record", "ctrl+alt+r")
        self.assertTrue(until(lambda: self.shown("Recording"), WAIT), "the pill is shown")
        self.assertTrue(until(lambda: self.shown("Region Border"), WAIT), "the outline is shown")
        encoder = until(lambda: [p for p, name, _ in children(self.program.pid) if name == "ffmpeg"],
                        WAIT)
        self.assertEqual(len(encoder), 1, "one encoder runs")
        self.assertEqual(self.next_notification(notes), ("Recording", "Press Ctrl+Alt+R to stop"))
        self.assertTrue(until(lambda: self.page(
            PILL_PAGE, "return document.getElementById('timer').textContent") >= "0:02", WAIT))
        fail(encoder[0])
        # Nobody stops it: the pill and the outline go, and the program is idle.
        self.assertTrue(until(lambda: not self.shown("Recording"), 15), "the pill is hidden at once")
        self.assertTrue(until(lambda: not self.shown("Region Border"), 5), "the outline is hidden")
        self.assertEqual(self.invoke(PILL_PAGE, "recording_started_at"), {"ok": None})
        title, body = self.next_notification(notes + 1)
        self.assertEqual(title, "Recording failed", body)
        error, _, kept = body.partition("\nRecording kept at ")
        self.assertTrue(error.startswith("Error: "), body)
        self.assertEqual(os.path.dirname(kept), self.tmp)
        self.assertEqual(self.temporary_files(), [os.path.basename(kept)])
        self.assert_no_encoder_left()
        self.assert_progress_hidden()
        self.assertEqual([r for r in self.service.call("GET", "/_admin/requests")[1]
                          if r["path"] == "/api/upload"], [], "nothing is uploaded")
        log = self.log_text()[logged:]
        self.assertEqual(log.count("[finish_capture] Starting..."), 1, log)
        self.assertIn("[finish_capture] Encoder failed: " + error.removeprefix("Error: "), log)
        self.assertEqual(self.notifications()[notes + 2:], [], "nothing else is announced")
        return error.removeprefix("Error: "), kept

    def test_5_an_encoder_killed_midway_ends_the_recording_and_its_file_is_kept(self):
        reason, kept = self.recording_that_fails(lambda encoder: os.kill(encoder, signal.SIGKILL))
        self.assertEqual(reason, "the encoder ended with signal: 9 (SIGKILL)")
        # What it wrote up to its last second plays.
        self.assert_pattern(kept, (300, 200), moving=True)
        os.remove(kept)

    def test_6_a_temporary_folder_that_fills_midway_ends_the_recording_and_its_file_is_kept(self):
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tovalin-test-tmp",
                                  self.tmp], capture_output=True, text=True, timeout=WAIT)
        if mounted.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: " + mounted.stderr.strip())
        filler = os.path.join(self.tmp, "filler")
        try:
            def fill(_encoder):
                # Once the file holds a picture, what is left of the megabyte is taken while the
                # encoder writes.
                self.assertTrue(until(lambda: [name for name in self.temporary_files() if holds_a_frame(
                    os.path.join(self.tmp, name))], WAIT))
                fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
                try:
                    while os.write(fd, b"\0" * 4096):
                        pass
                except OSError:
                    pass  # full
                finally:
                    os.close(fd)
            reason, kept = self.recording_that_fails(fill)
            self.assertIn("No space left on device", reason)
            self.assertTrue(holds_a_frame(kept), "the kept file holds frames")
        finally:
            for name in os.listdir(self.tmp):
                os.remove(os.path.join(self.tmp, name))
            unmounted = until(lambda: subprocess.run(["umount", self.tmp],
                                                     capture_output=True).returncode == 0, 10)
            if not unmounted:
                # Still busy (a file held open): detached now, gone once it is let go.
                subprocess.run(["umount", "--lazy", self.tmp], check=True, timeout=WAIT)
            self.assertTrue(unmounted, "nothing holds the temporary folder")

    def test_7_without_a_sound_server_the_listing_fails_and_only_no_audio_is_offered(self):
        listed = self.invoke(MAIN_PAGE, "list_audio_devices")
        self.assertEqual(listed, {"err": "Cannot list sources: Generic error in an external library"})
        options = self.page(MAIN_PAGE, "return [...document.getElementById('audio-device').options]"
                                       ".map((o) => [o.value, o.textContent])")
        self.assertEqual(options, [["", "No audio"]])


if __name__ == "__main__":
    unittest.main()
