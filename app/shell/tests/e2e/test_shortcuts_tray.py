"""The global shortcuts and the tray of the built program, driven as a person would: keys through
xdotool, the tray icon clicked inside trayer (an XEmbed system tray started here), the
StatusNotifierItem's menu chosen through a watcher on the session bus, and the pages read through
WebKitWebDriver.

Environment: TOVALIN_PROGRAM, TOVALIN_CLOSE_REQUEST, TOVALIN_HOLD_KEY, TOVALIN_SNI_WATCHER. Runs
inside scripts/with-desktop.sh.
"""

import json
import os
import struct
import subprocess
import tempfile
import time
import unittest

from program import (INVOKE, close_program, geometry, launch, process_tree, program_windows, stop,
                     wait_tree_gone, xdotool)
from webdriver import until

PROGRAM = os.environ["TOVALIN_PROGRAM"]
CLOSE_REQUEST = os.environ["TOVALIN_CLOSE_REQUEST"]
HOLD_KEY = os.environ["TOVALIN_HOLD_KEY"]
SNI_WATCHER = os.environ["TOVALIN_SNI_WATCHER"]

HELD = 'Couldn\'t register "Ctrl+Alt+K": another program holds this key combination'


def start_tray():
    """trayer on the top edge; its PID, once it has claimed the system tray selection."""
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                             "--width", "200", "--heighttype", "pixel", "--height", "32"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until(lambda: subprocess.run(["xdotool", "search", "--pid", str(tray.pid)],
                                 capture_output=True).returncode == 0, 10)
    return tray


class Desktop:
    """Finding the program's windows by title."""

    pid = None

    def window(self, title):
        matches = [w for w in program_windows(self.pid) if w[1] == title]
        return matches[0] if matches else None

    def shown(self, title):
        found = self.window(title)
        return bool(found and found[4])

    def tray_icon(self):
        return until(lambda: self.window("Quessel Clone") if self.shown("Quessel Clone") else None)

    def menu_shown(self):
        """Whether one of the program's pop-up menus is on screen."""
        visible = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                                 capture_output=True, text=True).stdout.split()
        return any("_NET_WM_WINDOW_TYPE_POPUP_MENU" in subprocess.run(
            ["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True,
            text=True).stdout for window in visible)

    def choose_from_tray_menu(self, position):
        """Opens the tray menu with a right click and picks its `position`-th item by keyboard,
        once the menu is on screen; returns when it has gone again."""
        xdotool("mousemove", "--window", str(self.tray_icon()[0]), "10", "10", "click", "3")
        self.assertTrue(until(self.menu_shown), "a right click opens the tray menu")
        xdotool("key", *(["Down"] * position), "Return")
        self.assertTrue(until(lambda: not self.menu_shown()), "choosing an item closes the menu")


class ProgramBesideTray(Desktop):
    """One run of the program for the class, beside the desktop's tray, with its pages at hand; it
    starts with the settings file `initial_settings` when a class gives one."""

    initial_settings = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        cls.settings = os.path.join(cls.home.name, "settings", "settings.json")
        if cls.initial_settings is not None:
            os.makedirs(os.path.dirname(cls.settings))
            with open(cls.settings, "w") as file:
                json.dump(cls.initial_settings, file)
        cls.env = dict(os.environ, HOME=cls.home.name, XDG_CONFIG_HOME=cls.home.name + "/config",
                       XDG_CACHE_HOME=cls.home.name + "/cache",
                       TOVALIN_SETTINGS_DIR=cls.home.name + "/settings")
        cls.tray = start_tray()
        cls.driver, cls.handles, cls.pid = launch(PROGRAM, cls.env)

    @classmethod
    def tearDownClass(cls):
        close_program(cls.driver, cls.pid)
        stop(cls.tray)
        cls.home.cleanup()

    def tearDown(self):
        if self.shown("Capture Overlay"):
            xdotool("key", "Escape")
            until(lambda: not self.shown("Capture Overlay"))


class ShortcutsAndTray(ProgramBesideTray, unittest.TestCase):
    """One run of the program, with the pages at hand."""

    def invoke(self, label, command, args=None):
        self.driver.switch_to(self.handles[label])
        return self.driver.execute_async(INVOKE, command, args or {})

    def overlay_mode(self):
        self.driver.switch_to(self.handles["overlay"])
        return self.driver.execute(
            "const on = (id) => document.getElementById(id).classList.contains('active');"
            "return on('btn-record') ? 'record' : on('btn-screenshot') ? 'screenshot' : null")

    def assert_overlay_opens(self, mode, *keys):
        xdotool("key", *keys)
        self.assertTrue(until(lambda: self.shown("Capture Overlay")), f"{keys} shows the overlay")
        self.assertEqual(geometry(self.window("Capture Overlay")[0])[:4], (0, 0, 1920, 1080),
                         "spread over the desktop")
        self.assertEqual(until(lambda: self.overlay_mode() == mode and mode), mode)

    def assert_overlay_stays_hidden(self, *keys):
        xdotool("key", *keys)
        time.sleep(0.5)
        self.assertFalse(self.shown("Capture Overlay"), f"{keys} leaves the overlay hidden")

    def settings_text(self):
        try:
            with open(self.settings, "rb") as file:
                return file.read()
        except FileNotFoundError:
            return None

    # -- shortcuts ------------------------------------------------------------------------------

    def test_1_shortcuts_open_the_overlay_in_their_mode_and_escape_hides_it(self):
        self.assert_overlay_stays_hidden("Escape")
        for keys, mode in (("ctrl+shift+s", "screenshot"), ("ctrl+shift+g", "record"),
                           ("ctrl+shift+s", "screenshot")):
            with self.subTest(keys=keys):
                self.assert_overlay_opens(mode, keys)
                xdotool("key", "Escape")
                self.assertTrue(until(lambda: not self.shown("Capture Overlay")), "Escape hides it")
        self.assert_overlay_stays_hidden("ctrl+g", "shift+g", "ctrl+alt+g")

    def test_2_a_combination_another_client_holds_is_refused_and_the_saved_pair_stays(self):
        holder = subprocess.Popen([HOLD_KEY, "k", "ctrl+alt"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline().strip(), "held")
            before = self.settings_text()
            self.assertEqual(self.invoke("main", "register_hotkey",
                                         {"hotkey": "Ctrl+Alt+K", "screenshotHotkey": "Ctrl+Alt+L"}),
                             {"err": HELD})
            self.assertEqual(self.settings_text(), before, "nothing is saved")
            self.assert_overlay_opens("record", "ctrl+shift+g")
            xdotool("key", "Escape")
            self.assertTrue(until(lambda: not self.shown("Capture Overlay")))
            self.assert_overlay_opens("screenshot", "ctrl+shift+s")
        finally:
            holder.stdin.close()
            holder.wait(10)
            holder.stdout.close()

    def test_3_a_new_pair_is_registered_saved_and_the_old_one_let_go(self):
        try:
            self.assertEqual(self.invoke("main", "register_hotkey",
                                         {"hotkey": " ctrl + alt + r ", "screenshotHotkey": "META+p"}),
                             {"ok": None})
            with open(self.settings) as file:
                saved = json.load(file)
            self.assertEqual((saved["hotkey"], saved["screenshot_hotkey"]), ("ctrl+alt+r", "Super+p"))
            self.assert_overlay_stays_hidden("ctrl+shift+g")
            self.assert_overlay_stays_hidden("ctrl+shift+s")
            self.assert_overlay_opens("screenshot", "super+p")
            xdotool("key", "Escape")
            self.assertTrue(until(lambda: not self.shown("Capture Overlay")), "Escape came along")
            self.assert_overlay_opens("record", "ctrl+alt+r")
            self.assertEqual(self.invoke("main", "register_hotkey",
                                         {"hotkey": "Ctrl+Alt+R", "screenshotHotkey": "alt+ctrl+r"}),
                             {"err": "The recording and screenshot shortcuts must be different"})
        finally:
            self.assertEqual(self.invoke("main", "register_hotkey",
                                         {"hotkey": "Ctrl+Shift+G", "screenshotHotkey": "Ctrl+Shift+S"}),
                             {"ok": None})

    # -- tray -----------------------------------------------------------------------------------

    def test_4_the_tray_icon_sits_in_the_tray_and_a_left_click_opens_the_overlay(self):
        icon = self.tray_icon()
        self.assertIsNotNone(icon, "trayer embeds the icon")
        self.assert_overlay_opens("screenshot", "ctrl+shift+s")
        xdotool("key", "Escape")
        until(lambda: not self.shown("Capture Overlay"))
        xdotool("mousemove", "--window", str(icon[0]), "10", "10", "click", "1")
        self.assertTrue(until(lambda: self.shown("Capture Overlay")), "a left click opens it")
        self.assertEqual(until(lambda: self.overlay_mode() == "record"), True)

    def test_5_capture_opens_the_overlay(self):
        self.assert_overlay_opens("screenshot", "ctrl+shift+s")
        xdotool("key", "Escape")
        until(lambda: not self.shown("Capture Overlay"))
        self.choose_from_tray_menu(1)
        self.assertTrue(until(lambda: self.shown("Capture Overlay")))
        self.assertEqual(until(lambda: self.overlay_mode() == "record"), True)

    def test_6_settings_and_check_for_updates_show_main_and_ask_the_page_to_check(self):
        self.driver.switch_to(self.handles["main"])
        self.driver.execute_async(
            "const done = arguments[0]; window.__updateChecks = [];"
            "import('/assets/event-D2S-B3JF.js').then((b) => b.listen('check-for-updates',"
            " (e) => window.__updateChecks.push(e.payload)))"
            ".then(() => done())")
        for position in (2, 3):
            with self.subTest(item=position):
                subprocess.run([CLOSE_REQUEST, str(self.window("Tovalin")[0])], check=True)
                self.assertTrue(until(lambda: not self.shown("Tovalin")), "main is hidden")
                self.choose_from_tray_menu(position)
                self.assertTrue(until(lambda: self.shown("Tovalin")), "main is shown")
        self.driver.switch_to(self.handles["main"])
        checks = until(lambda: self.driver.execute("return window.__updateChecks"))
        self.assertEqual(checks, [None], "only Check for Updates sends it, once, with null")


class OwnRun(Desktop, unittest.TestCase):
    """The program started alone, to see its exit status and its start-up lines."""

    def test_broken_saved_shortcuts_start_with_the_defaults_and_quit_exits_zero(self):
        with tempfile.TemporaryDirectory() as home:
            settings_dir = os.path.join(home, "settings")
            os.makedirs(settings_dir)
            text = ('{\n  "server_url": "https://uploads.test",\n  "api_key": "",\n'
                    '  "audio_device": "",\n  "fps": 30,\n  "hotkey": "  ",\n'
                    '  "screenshot_hotkey": "Ctrl++S",\n  "output_format": "both",\n'
                    '  "quality": 50,\n  "show_cursor": true\n}').encode()
            with open(os.path.join(settings_dir, "settings.json"), "wb") as file:
                file.write(text)
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
                       XDG_CACHE_HOME=home + "/cache", TOVALIN_SETTINGS_DIR=settings_dir)
            tray = start_tray()
            log = open(os.path.join(home, "stderr"), "w+b")
            program = subprocess.Popen([PROGRAM], env=env, stderr=log)
            tree = [program.pid]
            try:
                self.pid = program.pid
                self.assertIsNotNone(self.tray_icon())
                xdotool("key", "ctrl+shift+s")
                self.assertTrue(until(lambda: self.shown("Capture Overlay")))
                xdotool("key", "Escape")
                self.assertTrue(until(lambda: not self.shown("Capture Overlay")))
                xdotool("key", "ctrl+shift+g")
                self.assertTrue(until(lambda: self.shown("Capture Overlay")))
                xdotool("key", "Escape")  # the overlay covers the tray too
                self.assertTrue(until(lambda: not self.shown("Capture Overlay")))
                tree = process_tree(program.pid)
                self.choose_from_tray_menu(4)
                self.assertEqual(program.wait(15), 0, "Quit ends the program with status 0")
            finally:
                if program.poll() is None:
                    tree = process_tree(program.pid)
                    program.kill()
                    program.wait()
                wait_tree_gone(tree)
                stop(tray)
            with log:
                log.seek(0)
                lines = [line for line in log.read().decode().splitlines() if line.startswith("[")]
            self.assertEqual(lines[:3], [
                "[startup] CGRequestScreenCaptureAccess() -> true",
                "[setup] saved hotkey rejected (Shortcut is empty), using default",
                "[setup] saved screenshot hotkey rejected (\"Ctrl++S\" isn't a key combination "
                "Tovalin can use), using default",
            ])
            with open(os.path.join(settings_dir, "settings.json"), "rb") as file:
                self.assertEqual(file.read(), text, "the file stays as it was")



class StatusNotifierItem(Desktop, unittest.TestCase):
    """Where a StatusNotifier host watches the bus, the tray is an item that the host shows."""

    def test_the_item_carries_title_image_and_menu_and_its_items_act(self):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config",
                       XDG_CACHE_HOME=home + "/cache", TOVALIN_SETTINGS_DIR=home + "/settings")
            host = subprocess.Popen([SNI_WATCHER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    text=True)
            program = None
            tree = []
            try:
                self.assertEqual(host.stdout.readline().strip(), "ready")
                program = subprocess.Popen([PROGRAM], env=env, stderr=subprocess.DEVNULL)
                self.pid = program.pid
                title, icon = host.stdout.readline().strip().removeprefix("item ").split("|")
                self.assertEqual(title, "Quessel Clone")
                with open(icon, "rb") as file:
                    header = file.read(26)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">IIBB", header[16:26]), (128, 128, 8, 6),
                                 "128 x 128, 8-bit RGBA")
                self.assertEqual(host.stdout.readline().strip(),
                                 "menu Capture|Settings|Check for Updates|-|Quit")
                self.assertIsNone(self.window("Quessel Clone"), "no XEmbed icon besides")

                def choose(label):
                    host.stdin.write(f"click {label}\n")
                    host.stdin.flush()
                    self.assertEqual(host.stdout.readline().strip(), "clicked")

                choose("Capture")
                self.assertTrue(until(lambda: self.shown("Capture Overlay")))
                xdotool("key", "Escape")
                self.assertTrue(until(lambda: not self.shown("Capture Overlay")))
                for label in ("Settings", "Check for Updates"):
                    with self.subTest(item=label):
                        subprocess.run([CLOSE_REQUEST, str(self.window("Tovalin")[0])], check=True)
                        self.assertTrue(until(lambda: not self.shown("Tovalin")))
                        choose(label)
                        self.assertTrue(until(lambda: self.shown("Tovalin")), "main is shown")
                tree = process_tree(program.pid)
                choose("Quit")
                self.assertEqual(program.wait(15), 0)
            finally:
                if program and program.poll() is None:
                    tree = process_tree(program.pid)
                    program.kill()
                    program.wait()
                wait_tree_gone(tree)
                host.stdin.close()
                host.wait(10)
                host.stdout.close()


if __name__ == "__main__":
    unittest.main()
