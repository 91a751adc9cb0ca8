"""Whose keys they are, on a desktop with a window manager: a plain Escape stays with the other
programs except while the overlay is shown, and the main page's shortcut recorder gets every key
while it listens. Keys and clicks through xdotool as a person would give them; the pages only read
through WebKitWebDriver.

Environment: TOVALIN_PROGRAM, TOVALIN_CLOSE_REQUEST, TOVALIN_HOLD_KEY, TOVALIN_SNI_WATCHER,
TOVALIN_KEY_WITNESS. Runs inside scripts/with-desktop.sh with TOVALIN_WINDOW_MANAGER=openbox.
"""

import os
import queue
import subprocess
import threading
import time
import unittest

from program import geometry, xdotool
from test_shortcuts_tray import CLOSE_REQUEST, ProgramBesideTray
from webdriver import until

KEY_WITNESS = os.environ["TOVALIN_KEY_WITNESS"]


class Witness:
    """Another program's window that notes the keys it gets."""

    def __init__(self):
        self.process = subprocess.Popen([KEY_WITNESS], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.window = self.process.stdout.readline().split()[1]
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.seen = []

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split()[1])

    def focus(self):
        xdotool("windowactivate", "--sync", self.window)

    def keys(self, settle_key="a"):
        """The keys it got since the last call; a press of `settle_key` sent last marks the end,
        so that nothing still on its way is missed."""
        xdotool("key", settle_key)
        got = []
        while True:
            key = self.lines.get(timeout=10)
            if key == settle_key:
                return got
            got.append(key)

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)
        self.process.stdout.close()


class Keys(ProgramBesideTray, unittest.TestCase):
    """One run of the program, signed in so that the main page shows its settings."""

    initial_settings = {"server_url": "http://127.0.0.1:9", "api_key": "key", "audio_device": "",
                        "fps": 30, "hotkey": "Ctrl+Shift+G", "screenshot_hotkey": "Ctrl+Shift+S",
                        "output_format": "both", "quality": 50, "show_cursor": True}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.witness = Witness()

    @classmethod
    def tearDownClass(cls):
        cls.witness.close()
        super().tearDownClass()

    def read(self, label, script):
        self.driver.switch_to(self.handles[label])
        return self.driver.execute(script)

    def open_overlay(self, *how):
        xdotool(*how)
        self.assertTrue(until(lambda: self.shown("Capture Overlay")), f"{how} opens the overlay")

    def overlay_hides(self, message):
        self.assertTrue(until(lambda: not self.shown("Capture Overlay")), message)

    def assert_overlay_stays_hidden(self, message):
        time.sleep(0.5)  # an overlay that opens does so well within this
        self.assertFalse(self.shown("Capture Overlay"), message)

    # -- Escape -----------------------------------------------------------------------------------

    def test_escape_is_taken_from_the_other_programs_only_while_the_overlay_shows(self):
        self.witness.focus()
        self.witness.keys()
        xdotool("key", "Escape", "Escape")
        self.assertEqual(self.witness.keys(), ["Escape", "Escape"], "idle: Escape is theirs")

        ways_to_hide = {
            "Escape": lambda: xdotool("key", "Escape"),
            "the page's right click": lambda: xdotool("mousemove", "600", "500", "click", "3"),
            "a capture's start (a drag)": lambda: xdotool(
                "mousemove", "600", "400", "mousedown", "1", "mousemove", "700", "450",
                "mousemove", "800", "500", "mouseup", "1"),
        }
        for way, hide in ways_to_hide.items():
            with self.subTest(hidden_by=way):
                self.open_overlay("key", "ctrl+shift+g")
                self.witness.focus()  # the overlay stays on top, the keyboard goes to the witness
                xdotool("key", "Escape")
                self.overlay_hides("Escape hides the overlay, whatever window has the keyboard")
                self.assertEqual(self.witness.keys(), [], "shown: Escape is the overlay's")

                self.open_overlay("key", "ctrl+shift+s")  # a drag there takes a screenshot
                hide()
                self.overlay_hides(f"{way} hides the overlay")
                self.witness.focus()
                xdotool("key", "Escape")
                self.assertEqual(self.witness.keys(), ["Escape"], f"hidden by {way}: theirs again")

    def test_keys_pressed_while_the_overlay_opens_or_hides_leave_nothing_stuck(self):
        for keys in (["ctrl+shift+g", "Escape"], ["ctrl+shift+s", "Escape", "ctrl+shift+g"],
                     ["ctrl+shift+g", "ctrl+shift+s", "Escape", "Escape", "ctrl+shift+s"]):
            with self.subTest(keys=keys):
                self.witness.focus()
                self.witness.keys()
                xdotool("key", "--delay", "0", *keys)  # faster than the overlay shows or hides
                time.sleep(0.5)
                if self.shown("Capture Overlay"):
                    xdotool("key", "Escape")
                    self.overlay_hides("a shown overlay still hides on Escape")
                self.witness.focus()
                self.witness.keys()
                xdotool("key", "Escape")
                self.assertEqual(self.witness.keys(), ["Escape"], "hidden: Escape is theirs")
                self.open_overlay("key", "ctrl+shift+g")
                xdotool("key", "Escape")
                self.overlay_hides("the shortcuts still act")

    def test_after_a_tray_click_and_escape_both_shortcuts_act(self):
        for _ in range(3):
            self.open_overlay("mousemove", "--window", str(self.tray_icon()[0]), "10", "10",
                              "click", "1")
            xdotool("key", "Escape")
            self.overlay_hides("Escape hides the overlay that the tray opened")
            for keys in ("ctrl+shift+g", "ctrl+shift+s"):
                self.open_overlay("key", keys)
                xdotool("key", "Escape")
                self.overlay_hides("and hides it again")

    # -- the shortcut recorder --------------------------------------------------------------------

    def click(self, element_id):
        """A real click in the middle of an element of the main page."""
        x, y, _, _, _ = geometry(self.window("Tovalin")[0])
        box = until(lambda: self.read("main", f"""
            const box = document.getElementById('{element_id}').getBoundingClientRect();
            return box.width ? [box.left + box.width / 2, box.top + box.height / 2] : null"""))
        xdotool("mousemove", str(x + round(box[0])), str(y + round(box[1])), "click", "1")

    def recorder(self):
        return self.read("main", "return [document.getElementById('record-hotkey').textContent,"
                                 " document.getElementById('hotkey').value]")

    def listen(self):
        self.click("record-hotkey")
        self.assertEqual(until(lambda: self.recorder()[0] == "Listening..." and "listening"),
                         "listening")

    def assert_listening_ends(self, value, message):
        """Listening ends with `value` in the input, well before its own 10 s are over."""
        self.assertEqual(until(lambda: self.recorder() == ["Record", value] and "ended", 5),
                         "ended", f"{message}: {self.recorder()}")

    def test_the_recorder_gets_every_key_and_the_shortcuts_act_again_once_it_ends(self):
        if not self.shown("Tovalin"):
            self.choose_from_tray_menu(2)  # "Settings"; a screenshot hides the main window
        self.assertTrue(until(lambda: self.shown("Tovalin")))
        self.assertEqual(until(lambda: self.recorder()[1] == "Ctrl+Shift+G" and "filled"), "filled")

        self.listen()
        xdotool("key", "Escape")
        self.assert_listening_ends("Ctrl+Shift+G", "a real Escape cancels")

        self.listen()
        xdotool("key", "ctrl+alt+y")
        self.assert_listening_ends("Ctrl+Alt+Y", "a free combination is recorded")

        self.listen()
        xdotool("key", "ctrl+shift+g")
        self.assert_listening_ends("Ctrl+Shift+G", "the registered combination is recorded")
        self.assert_overlay_stays_hidden("the recording shortcut did not act while listening")

        self.open_overlay("key", "ctrl+shift+g")
        xdotool("key", "Escape")
        self.overlay_hides("the shortcuts act again once listening ended")

        # Left listening, the window hidden: the shortcuts act again and the page stops listening.
        self.listen()
        subprocess.run([CLOSE_REQUEST, str(self.window("Tovalin")[0])], check=True)
        self.assertTrue(until(lambda: not self.shown("Tovalin")))
        self.open_overlay("key", "ctrl+shift+s")
        xdotool("key", "Escape")
        self.overlay_hides("Escape still closes it")
        self.assert_listening_ends("Ctrl+Shift+G", "a hidden page stops listening")


if __name__ == "__main__":
    unittest.main()
