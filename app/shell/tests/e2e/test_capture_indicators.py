"""The recording's own indicators as a person sees them, and as the recording must not: the region
outline on the screen, read back from the X server (what a compositing manager made of it, or the
plain windows without one), and the recording pill over bare desktop in the recorded frames. One
class runs on a desktop without a compositing manager, where the root window has a plain colour of
its own; the other starts xcompmgr first and gives the desktop a wallpaper as a setter does (the
root's background, named by _XROOTPMAP_ID, which the compositing manager paints). The program is
signed out, so each recording stays in its temporary folder to be read.

Environment: as test_capture_flow, plus TOVALIN_ROOT_BACKGROUND (`x11_root_background FIRST
SECOND SIZE`). Runs inside with-keyring.sh and scripts/with-desktop.sh with
TOVALIN_WINDOW_MANAGER=openbox and TOVALIN_COMPOSITOR=none.
"""

import os
import re
import select
import subprocess
import unittest

from program import xdotool
from test_capture_flow import (DRAG, OVERLAY_PAGE, PILL_PAGE, WAIT, ProgramOnDesktop, frames_of,
                               near, pixel, settled, window_of)
from webdriver import until

ROOT_BACKGROUND = os.environ["TOVALIN_ROOT_BACKGROUND"]
SCREEN_W, SCREEN_H = 1920, 1080
DASH = (0xff, 0x4d, 0x4d)  # the outline's marching ants
KEPT = re.compile(r"\[finish_capture\] Upload did not succeed, keeping local capture at (.*)\n")


def screen():
    """The whole screen as the X server shows it now: rows of RGB bytes, without the pointer."""
    return subprocess.run(["ffmpeg", "-v", "error", "-f", "x11grab", "-draw_mouse", "0",
                           "-video_size", f"{SCREEN_W}x{SCREEN_H}", "-i", os.environ["DISPLAY"],
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"],
                          capture_output=True, check=True, timeout=WAIT).stdout


def ring(x, y, w, h):
    """The screen points one pixel outside the rectangle: its top, bottom, left and right sides."""
    return [[(x + i, y - 1) for i in range(-1, w + 1)], [(x + i, y + h) for i in range(-1, w + 1)],
            [(x - 1, y + j) for j in range(h)], [(x + w, y + j) for j in range(h)]]


def dashes(image, points):
    """Which of the points show the ants' colour."""
    return [all(abs(a - b) <= 40 for a, b in zip(pixel(image, SCREEN_W, p), DASH)) for p in points]


class Indicators(ProgramOnDesktop):
    """The rows for one desktop; the subclasses say which."""

    compositor = False

    @classmethod
    def setUpClass(cls):
        if cls is Indicators:
            raise unittest.SkipTest("the rows run for each desktop below")
        super().setUpClass()

    @classmethod
    def start_desktop_helpers(cls):
        if cls.compositor:
            cls.processes.append(subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))
            # It runs once it paints the desktop, grey while the root names no wallpaper.
            assert until(lambda: pixel(screen(), SCREEN_W, (5, 5)) == (0x80, 0x80, 0x80), WAIT), \
                "the compositing manager paints the screen"
        cls.give_background()
        super().start_desktop_helpers()

    @classmethod
    def sign_in(cls):
        """Signed out: a recording is kept in the temporary folder."""

    def recording_kept(self, logged):
        kept = until(lambda: KEPT.findall(self.log_text()[logged:]), WAIT)
        self.assertTrue(kept, "the recording is kept")
        self.addCleanup(os.remove, kept[-1])
        return kept[-1]

    def start_recording(self, start, end):
        """Opens the overlay by the shortcut and drags from `start` to `end` on the screen; the
        pill and the outline are shown."""
        xdotool("key", "ctrl+alt+r")
        self.assertTrue(until(lambda: self.shown("Capture Overlay"), WAIT), "the overlay opens")
        self.assertTrue(until(lambda: self.page(
            OVERLAY_PAGE,
            "return document.getElementById('btn-record').classList.contains('active')"), WAIT))
        xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        xdotool("mousemove", str((start[0] + end[0]) // 2), str((start[1] + end[1]) // 2))
        xdotool("mousemove", str(end[0]), str(end[1]), "mouseup", "1")
        self.assertTrue(until(lambda: self.shown("Recording"), WAIT), "the pill is shown")
        self.assertTrue(until(lambda: self.shown("Region Border"), WAIT), "the outline is shown")

    def stop_recording(self, seconds):
        self.assertTrue(until(lambda: self.page(
            PILL_PAGE, "return document.getElementById('timer').textContent") >= f"0:0{seconds}",
            WAIT))
        xdotool("key", "ctrl+alt+r")
        self.assertTrue(until(lambda: not self.shown("Recording"), WAIT), "the pill is hidden")
        self.assertTrue(until(lambda: not self.shown("Region Border"), WAIT),
                        "the outline is hidden")

    def test_1_the_outline_is_seen_around_the_region_and_never_recorded(self):
        logged = len(self.log_text())
        x, y = self.pattern_at[0] + DRAG[0], self.pattern_at[1] + DRAG[1]
        self.start_recording((x, y), (x + DRAG[2], y + DRAG[3]))
        w, h = DRAG[2] - DRAG[2] % 2, DRAG[3] - DRAG[3] % 2
        sides = ring(x, y, w, h)
        around = [point for side in sides for point in side]
        # Drawn on the page's next frames and shown by the X server (and the compositing manager):
        # the ants (8 pixels on, 5 off) along every side.
        dashed = lambda shot: all(sum(dashes(shot, side)) > len(side) // 3 for side in sides)
        seen = until(lambda: (lambda shot: dashed(shot) and shot)(screen()), WAIT)
        # The ants march: a moment later other points of the ring show them.
        later = seen and until(lambda: (lambda shot: dashes(shot, around) != dashes(seen, around))(
            screen()), WAIT)
        self.stop_recording(2)
        after = screen()
        frames = frames_of(self.recording_kept(logged), w, h)
        self.assertTrue(seen, "the ants are on the screen along every side of the region")
        self.assertTrue(later, "the outline moves")
        self.assertEqual(sum(dashes(after, around)), 0, "no ants once the recording ends")
        changed = sum(pixel(seen, SCREEN_W, p) != pixel(after, SCREEN_W, p) for p in around)
        self.assertGreater(changed, len(around) * 0.9, "the ring differs from the screen without it")

        self.assertGreaterEqual(len(frames), 30)
        edge = ([(i, 0) for i in range(w)] + [(i, h - 1) for i in range(w)] +
                [(0, j) for j in range(h)] + [(w - 1, j) for j in range(h)])
        for number, frame in enumerate(frames):
            ants = [p for p in edge if all(abs(a - b) <= 40 for a, b in zip(pixel(frame, w, p), DASH))]
            self.assertEqual(ants, [], f"frame {number} shows the outline")

    def test_2_under_the_pill_over_bare_desktop_the_frames_show_the_desktop(self):
        logged = len(self.log_text())
        # A region at the top edge, right of the pattern window: the pill stands inside it, over
        # nothing but the desktop.
        w, h = 400, 240
        x = next(x for x in (40, 900, 1400) if x + w < self.pattern_at[0] or
                 x > self.pattern_at[0] + self.pattern_at[2] or self.pattern_at[1] > h)
        self.start_recording((x, 0), (x + w, h))
        pill = until(lambda: settled(window_of(self.program.pid, "Recording")), WAIT)
        self.assertEqual(pill[:4], (x + w // 2 - 100, 8, 200, 52), "the pill is inside the region")
        self.stop_recording(2)
        frames = frames_of(self.recording_kept(logged), w, h)
        self.assertGreaterEqual(len(frames), 30)
        # The middles of the background's squares (on the screen), under the pill and beside it.
        middles = lambda start, end: range(start + (8 - start) % 16, end, 16)
        under = [(i, j) for i in middles(pill[0], pill[0] + 200) for j in middles(8, 60)]
        beside = [(i, j) for i in middles(x, x + w) for j in middles(70, h)]
        # The first frames may still show the overlay where the compositor is slow to repaint.
        later = frames[len(frames) // 2:]
        for number, frame in enumerate(later, len(frames) - len(later)):
            for point in under + beside:
                expected = self.background_at(*point)
                seen = pixel(frame, w, (point[0] - x, point[1]))
                self.assertTrue(near(seen, expected),
                                f"frame {number}: {expected} at {point} "
                                f"({'under' if point in under else 'beside'} the pill): {seen}")


class WithoutCompositingManager(Indicators):
    """The root window's own colour, which the X server paints."""

    COLOUR = (0x33, 0x66, 0xaa)

    @classmethod
    def give_background(cls):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % cls.COLOUR], check=True,
                       timeout=WAIT)
        assert until(lambda: pixel(screen(), SCREEN_W, (5, 5)) == cls.COLOUR, WAIT), \
            pixel(screen(), SCREEN_W, (5, 5))

    def background_at(self, x, y):
        return self.COLOUR


class WithCompositingManager(Indicators):
    """xcompmgr, and a wallpaper of squares (16 pixels) that it paints from the root's name."""

    compositor = True
    FIRST, SECOND = (0x33, 0x88, 0x44), (0xaa, 0x66, 0x33)

    @classmethod
    def give_background(cls):
        setter = subprocess.Popen([ROOT_BACKGROUND, "%02x%02x%02x" % cls.FIRST,
                                   "%02x%02x%02x" % cls.SECOND, "16"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        cls.processes.append(setter)
        ready, _, _ = select.select([setter.stdout], [], [], WAIT)
        assert ready and setter.stdout.readline() == "ready\n", "the wallpaper is set"

    def background_at(self, x, y):
        return self.FIRST if (x // 16 + y // 16) % 2 == 0 else self.SECOND


if __name__ == "__main__":
    unittest.main()
