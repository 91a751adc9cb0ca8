"""The built program under a real X server, compositor and session bus, driven through its pages.

Environment: TOVALIN_PROGRAM (the program), TOVALIN_CLOSE_REQUEST (the close-request tool).
Runs inside scripts/with-desktop.sh.
"""

import functools
import http.server
import os
import subprocess
import tempfile
import threading
import time
import unittest

from program import (INVOKE, PAGES, close_program, launch, pid_alive, process_tree, processes,
                     program_windows)
from webdriver import WebDriverError, until

PROGRAM = os.environ["TOVALIN_PROGRAM"]
CLOSE_REQUEST = os.environ["TOVALIN_CLOSE_REQUEST"]

# What page scripts can take from the clipboard, by each way a page has: the paste command into a
# focused field and the asynchronous clipboard API.
READ_CLIPBOARD = """
const done = arguments[0];
const field = document.createElement('textarea');
document.body.append(field);
field.focus();
const pasteRan = document.execCommand('paste');
const pasted = field.value;
field.remove();
const asked = navigator.clipboard ? navigator.clipboard.readText() : Promise.reject(new Error('none'));
asked.then((text) => done({ pasteRan, pasted, read: text }),
           (error) => done({ pasteRan, pasted, read: null, refusal: error.name }));
"""

# A button that copies a text when it is pressed, as the pages' copy buttons do.
COPY_BUTTON = """
const [text, via] = arguments;
const button = document.createElement('button');
button.id = 'copy-probe';
button.textContent = 'copy';
button.style = 'position:fixed;left:0;top:0;z-index:99;width:60px;height:30px';
button.onclick = () => {
  if (via === 'api') return navigator.clipboard.writeText(text);
  const field = document.createElement('textarea');
  field.value = text;
  document.body.append(field);
  field.select();
  document.execCommand('copy');
  field.remove();
};
document.body.append(button);
"""


def gl_drivers(pid):
    """The OpenGL driver files that process `pid` maps: Mesa's EGL and GLX vendors, its drivers
    and their LLVM."""
    with open(f"/proc/{pid}/maps") as maps:
        files = {line.split()[5] for line in maps if len(line.split()) > 5}
    return sorted(f for f in files if "/dri/" in f or any(
        name in os.path.basename(f) for name in ("libEGL_mesa", "libGLX_mesa", "libLLVM")))


def environment(pid):
    """The environment that process `pid` started with."""
    with open(f"/proc/{pid}/environ", "rb") as environ:
        return [entry.decode(errors="replace") for entry in environ.read().split(b"\0") if entry]


def clipboard_text():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True, timeout=10).stdout


class Program(unittest.TestCase):
    """One run of the program for the whole module; the tests that change it run last."""

    driver = None
    handles = {}
    pid = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=cls.home.name, XDG_CONFIG_HOME=cls.home.name + "/config",
                   TOVALIN_SETTINGS_DIR=cls.home.name + "/settings")
        cls.env = env
        cls.driver, cls.handles, cls.pid = launch(PROGRAM, env)

    @classmethod
    def tearDownClass(cls):
        close_program(cls.driver, cls.pid)
        cls.home.cleanup()

    def in_page(self, label):
        self.driver.switch_to(self.handles[label])

    def invoke(self, label, command, args=None):
        self.in_page(label)
        return self.driver.execute_async(INVOKE, command, args or {})

    def window(self, title):
        matches = [w for w in program_windows(self.pid) if w[1] == title]
        return matches[0] if matches else None

    # -- start-up -------------------------------------------------------------------------------

    def test_1_exactly_the_main_window_is_visible(self):
        self.assertEqual(sorted(self.handles), sorted(PAGES), "every window loaded its page")
        visible = until(lambda: [w for w in program_windows(self.pid) if w[4]])
        self.assertEqual([(w[1], w[2], w[3]) for w in visible], [("Tovalin", 480, 680)])
        # With no tray manager on this desktop the tray icon's own window waits unmapped.
        windows = [w for w in program_windows(self.pid) if w[1] != "Quessel Clone"]
        hidden_titles = sorted(w[1] for w in windows if not w[4])
        self.assertEqual(hidden_titles,
                         ["Capture Overlay", "Recording", "Region Border", "Uploading..."])
        depths = {w[1]: w[5] for w in windows}
        self.assertEqual(depths, {"Tovalin": 24, "Uploading...": 24, "Capture Overlay": 32,
                                  "Recording": 32, "Region Border": 32},
                         "the borderless windows have an alpha channel to blend with")
        icon = subprocess.run(["xprop", "-id", str(self.window("Tovalin")[0]), "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        self.assertTrue(icon.startswith("_NET_WM_ICON(CARDINAL) = \tIcon (32 x 32):"), icon[:80])
        self.assertEqual(self.invoke("main", "plugin:window|get_all_windows"),
                         {"ok": ["main", "overlay", "progress", "recording", "region-border"]})

    def test_1_the_gl_drivers_stay_out_of_the_program_and_serve_its_web_process(self):
        self.assertEqual(gl_drivers(self.pid), [], "the program draws nothing with OpenGL")
        names = {pid: name for pid, _, name, _ in processes()}
        web = [pid for pid in process_tree(self.pid) if names.get(pid, "").startswith("WebKitWebProc")]
        self.assertTrue(web, "the program runs a web process")
        for pid in web:
            self.assertNotEqual(gl_drivers(pid), [], "the web process renders with the system's driver")
            inherited = [entry for entry in environment(pid)
                         if entry.startswith(("GDK_GL=", "__EGL_VENDOR_LIBRARY_FILENAMES="))]
            self.assertEqual(inherited, [], "the web process starts with the user's environment")

    def test_1_main_page_shows_the_version(self):
        self.assertEqual(self.invoke("main", "get_app_version"), {"ok": "0.7.1"})
        self.in_page("main")
        self.assertEqual(until(lambda: self.driver.execute(
            "return document.getElementById('app-version').textContent")), "v0.7.1")
        self.assertEqual(self.driver.execute("return typeof window.__TOVALIN__ + typeof window.tovalin"),
                         "undefinedundefined")

    # -- commands and permission sets -----------------------------------------------------------

    def test_2_commands_answer_by_window_and_permission_set(self):
        interactive, indicator = ("main", "overlay"), ("progress", "recording", "region-border")
        refused = "Command {} not allowed by ACL"
        cases = [
            ("plugin:window|close", {}, (refused, refused)),
            ("plugin:window|show", {}, (refused, refused)),
            ("plugin:window|set_size", {}, (refused, refused)),
            ("plugin:window|start_dragging", {}, (refused, refused)),
            ("plugin:clipboard-manager|read_text", {}, (refused, refused)),
            ("plugin:global-shortcut|register", {}, (refused, refused)),
            ("plugin:dialog|open", {}, ("file dialogs are not available to pages", refused)),
            ("plugin:fs|read_text_file", {"path": "/etc/passwd"},
             ("forbidden path: /etc/passwd", refused)),
            ("plugin:shell|open", {"path": "file:///etc/passwd"},
             ("refusing to open `file:///etc/passwd`", refused)),
            ("no_such_command", {}, ("Command {} not found", "Command {} not found")),
        ]
        for command, args, (for_interactive, for_indicator) in cases:
            for labels, expected in ((interactive, for_interactive), (indicator, for_indicator)):
                for label in labels:
                    with self.subTest(command=command, window=label):
                        self.assertEqual(self.invoke(label, command, args),
                                         {"err": expected.format(command)})

    def test_2_only_the_interactive_windows_reach_the_updater(self):
        # The built-in endpoint is not reachable from here: the main window's check gets as far
        # as the network, the indicator windows' is refused before that.
        answer = self.invoke("main", "plugin:updater|check")
        self.assertIn("the request to https://", answer.get("err", ""))
        for label in ("progress", "recording", "region-border"):
            with self.subTest(window=label):
                self.assertEqual(self.invoke(label, "plugin:updater|check"),
                                 {"err": "Command plugin:updater|check not allowed by ACL"})

    def test_2_granted_queries_answer_truthfully(self):
        for label, visible in (("main", True), ("recording", False), ("region-border", False)):
            with self.subTest(window=label):
                self.assertEqual(self.invoke(label, "plugin:window|is_visible"), {"ok": visible})
                self.assertEqual(self.invoke(label, "plugin:window|scale_factor"), {"ok": 1})
                self.assertEqual(self.invoke(label, "get_scale_factor"), {"ok": 1})
        self.assertEqual(self.invoke("main", "plugin:window|inner_size"),
                         {"ok": {"width": 480, "height": 680}})
        self.assertEqual(self.invoke("main", "plugin:window|inner_position"),
                         {"ok": {"x": 720, "y": 200}}, "centred on the 1920x1080 screen")
        self.assertEqual(self.invoke("recording", "plugin:window|title"), {"ok": "Recording"})
        monitors = self.invoke("progress", "plugin:window|available_monitors")["ok"]
        self.assertEqual([(m["position"], m["size"]) for m in monitors],
                         [({"x": 0, "y": 0}, {"width": 1920, "height": 1080})])
        self.assertEqual(self.invoke("overlay", "recording_started_at"), {"ok": None})

    def test_2_records_reach_the_page_in_declaration_order(self):
        self.in_page("main")
        keys = self.driver.execute_async(
            "const done = arguments[0]; import('/assets/event-D2S-B3JF.js')"
            ".then((b) => b.invoke('load_settings')).then((s) => done(Object.keys(s)))")
        self.assertEqual(keys, ["server_url", "api_key", "audio_device", "fps", "hotkey",
                                "screenshot_hotkey", "output_format", "quality", "show_cursor"])

    def test_2_malformed_calls_are_answered_with_errors(self):
        self.in_page("main")
        post = "const [body, method, done] = arguments; " \
               "fetch('tovalin://localhost/__bridge', method === 'GET' ? {} : {method, body})" \
               ".then((r) => r.text()).then((text) => done(JSON.parse(text)), e => done(String(e)));"
        for body, method, answer in (
                ("17", "POST", {"err": "invalid command call: expected an object with `cmd` and `args`"}),
                ("{not json", "POST", {"err": "invalid command call: key must be a string at line 1 column 2"}),
                ('{"args": {}}', "POST", {"err": "invalid command call: `cmd` must be a command name"}),
                ('{"cmd": "get_app_version", "args": [1]}', "POST",
                 {"err": "invalid command call: `args` must be an object"}),
                ('{"cmd": "get_app_version", "args": {}}', "GET", "TypeError: Load failed"),
                ('{"cmd": "get_app_version", "args": {}}', "PUT", "TypeError: Load failed")):
            with self.subTest(body=body, method=method):
                self.assertEqual(self.driver.execute_async(post, body, method), answer)
        self.assertEqual(self.invoke("main", "get_app_version"), {"ok": "0.7.1"}, "still answering")

    def test_2_page_scripts_may_write_the_clipboard_but_never_read_it(self):
        for label in PAGES:
            with self.subTest(window=label):
                secret = f"not for the {label} page"
                # Another client owns the clipboard; it ends once a copy takes the clipboard over.
                owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                try:
                    owner.stdin.write(secret.encode())
                    owner.stdin.close()
                    self.assertTrue(until(lambda: clipboard_text() == secret))
                    self.in_page(label)
                    seen = self.driver.execute_async(READ_CLIPBOARD)
                    self.assertEqual((seen["pasted"], seen["read"]), ("", None), seen)
                    self.assertEqual(seen["refusal"], "NotAllowedError", seen)

                    if label != "main":
                        continue  # a press needs a window on screen; every view is set up alike
                    for via in ("api", "command"):
                        written = f"copied by the {label} page through the {via}"
                        self.driver.execute(COPY_BUTTON, written, via)
                        self.driver.click("#copy-probe")
                        self.driver.execute("document.getElementById('copy-probe').remove()")
                        self.assertEqual(until(lambda: clipboard_text() == written and written),
                                         written)
                finally:
                    owner.terminate()
                    owner.wait(timeout=10)

    def test_3_a_view_never_leaves_the_page_store(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "index.html"), "w") as page:
                page.write("<!doctype html><title>foreign</title><p>elsewhere</p>")
            handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
            server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            foreign = f"http://127.0.0.1:{server.server_port}/index.html"
            try:
                self.in_page("main")
                for how in ("script", "link"):
                    with self.subTest(how=how):
                        if how == "script":
                            self.driver.execute("location.href = arguments[0]", foreign)
                        else:
                            self.driver.execute(
                                "const a = document.createElement('a'); a.id = 'away';"
                                "a.href = arguments[0]; a.textContent = 'away';"
                                "a.style = 'position:fixed;left:0;top:0;z-index:99';"
                                "document.body.append(a);", foreign)
                            self.driver.click("#away")
                            self.driver.execute("document.getElementById('away').remove()")
                        time.sleep(0.5)
                        self.assertEqual(self.driver.url(), PAGES["main"])
                        self.assertEqual(self.invoke("main", "get_app_version"), {"ok": "0.7.1"})
                self.in_page("main")
                self.driver.execute("const f = document.createElement('iframe');"
                                    "f.src = arguments[0]; document.body.append(f);", foreign)
                time.sleep(0.5)
                self.assertEqual(self.driver.execute(
                    "const f = document.querySelector('iframe'); const src = f.contentWindow "
                    "? String(f.contentWindow.location) : ''; f.remove(); return src;"),
                    "about:blank", "no frame loads a foreign page either")
            finally:
                server.shutdown()
                server.server_close()

    def test_3_unknown_addresses_are_answered_with_the_main_page(self):
        self.in_page("overlay")
        try:
            for address in ("tovalin://localhost/no/such/page", "tovalin://localhost/Index.html",
                            "tovalin://localhost/assets/missing-0000.js",
                            "tovalin://localhost//src/overlay.html",
                            "tovalin://localhost/%2fsrc/overlay.html"):
                with self.subTest(address=address):
                    self.driver.navigate(address)
                    self.assertTrue(until(lambda: self.driver.execute(
                        "return !!document.getElementById('app-version')")))
            self.driver.navigate("tovalin://localhost/src/overlay")
            self.assertTrue(until(lambda: self.driver.execute(
                "return !!document.getElementById('mode-bar')")), "the overlay page, by its .html")
        finally:
            self.driver.navigate(PAGES["overlay"])

    # -- events and the indicator pages ---------------------------------------------------------

    def test_4_a_listener_that_throws_leaves_the_page_listening(self):
        emit = lambda payload: self.invoke("main", "plugin:event|emit",
                                           {"event": "upload-progress", "payload": payload})
        # The progress page's own listener throws on a progress without its record.
        self.assertEqual(emit(None), {"ok": None})
        self.assertEqual(emit({"phase": "Finishing...", "percent": 42}), {"ok": None})
        self.in_page("progress")
        self.assertEqual(until(lambda: self.driver.text_of("#percent") == "42%"
                               and self.driver.text_of("#status")), "Finishing...")

    def test_4_events_reach_listening_pages(self):
        self.assertEqual(self.invoke("main", "plugin:event|emit",
                                     {"event": "upload-progress",
                                      "payload": {"phase": "Uploading...", "percent": 37.5}}),
                         {"ok": None})
        self.in_page("progress")
        self.assertEqual(until(lambda: self.driver.text_of("#status") == "Uploading..."
                               and self.driver.text_of("#percent")), "38%")
        self.assertEqual(self.driver.execute("return document.getElementById('bar').style.width"),
                         "37.5%")

    def test_4_recording_pill_counts_from_the_reset_event(self):
        start = int(time.time() * 1000) - 65_000
        self.invoke("main", "plugin:event|emit", {"event": "recording-timer-reset", "payload": start})
        self.in_page("recording")
        self.assertTrue(until(lambda: self.driver.text_of("#timer") in ("1:05", "1:06")))
        self.invoke("main", "plugin:event|emit", {"event": "recording-timer-reset",
                                                  "payload": start + 3_600_000})
        self.in_page("recording")
        self.assertEqual(until(lambda: self.driver.text_of("#timer") == "0:00" and "0:00"), "0:00",
                         "a start in the future shows 0:00")
        self.assertEqual(self.invoke("recording", "stop_capture").keys(), {"err"},
                         "no recording runs")

    # -- hostile calls ---------------------------------------------------------------------------

    def test_7_deeply_nested_calls_are_refused_and_the_program_answers_on(self):
        # The nesting sits in an argument that the command never reads.
        head = '{"cmd":"get_app_version","args":{"unused":'
        post = """
const [head, open, inner, close, depth, done] = arguments;
const body = head + open.repeat(depth) + inner + close.repeat(depth) + '}}';
fetch('tovalin://localhost/__bridge', {method: 'POST', body})
  .then((r) => r.text()).then((text) => done(JSON.parse(text)), (e) => done(String(e)));
"""
        cases = (("[", "", "]", 200_000), ("[", "", "]", 1_000_000), ('{"a":', "1", "}", 200_000))
        for label in PAGES:
            for open_, inner, close, depth in cases:
                with self.subTest(window=label, nesting=open_, depth=depth):
                    self.in_page(label)
                    # The call's object and its arguments are two levels: the 129th, refused,
                    # opens with the argument's 127th.
                    column = len(head) + 126 * len(open_) + 1
                    self.assertEqual(
                        self.driver.execute_async(post, head, open_, inner, close, depth),
                        {"err": "invalid command call: recursion limit exceeded at line 1 "
                                f"column {column}"})
                    self.assertEqual(self.invoke(label, "get_app_version"), {"ok": "0.7.1"})

    # -- closing and reopening ------------------------------------------------------------------

    def test_8_closing_main_hides_it_and_a_second_launch_shows_it(self):
        main = self.window("Tovalin")
        subprocess.run([CLOSE_REQUEST, str(main[0])], check=True)
        self.assertTrue(until(lambda: not self.window("Tovalin")[4]), "main is hidden")
        time.sleep(0.5)
        self.assertTrue(pid_alive(self.pid), "the program lives on")
        self.assertEqual(self.invoke("main", "plugin:window|is_visible"), {"ok": False})

        second = subprocess.run([PROGRAM], env=self.env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(until(lambda: self.window("Tovalin")[4]), "main is shown again")
        self.assertTrue(pid_alive(self.pid))

    def test_9_progress_closes_for_good(self):
        progress = self.window("Uploading...")
        subprocess.run([CLOSE_REQUEST, str(progress[0])], check=True)
        self.assertTrue(until(lambda: self.window("Uploading...") is None), "progress is gone")
        labels = self.invoke("main", "plugin:window|get_all_windows")["ok"]
        self.assertEqual(labels, ["main", "overlay", "recording", "region-border"])
        self.assertTrue(pid_alive(self.pid))

    def test_9z_the_process_service_ends_the_program(self):
        self.in_page("main")
        try:
            self.driver.execute("import('/assets/event-D2S-B3JF.js').then((b) => "
                                "b.invoke('plugin:process|exit', {code: 0}))")
        except WebDriverError:
            pass  # the page may go away before the driver hears back
        self.assertTrue(until(lambda: not pid_alive(self.pid)), "the program ended")


if __name__ == "__main__":
    unittest.main()
