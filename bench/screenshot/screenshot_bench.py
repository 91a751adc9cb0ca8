#!/usr/bin/env python3
"""Region screenshot of 1920x1080 to a PNG on disk: our tovalin-screencapture against ffmpeg's
x11grab, scrot and maim on the same region of the same screen, side by side.

Usage (on a private virtual desktop, from the repository):
    scripts/with-desktop.sh python3 bench/screenshot/screenshot_bench.py BUILD_DIR

The screen shows a pattern window of the capture tests over the whole region. Each tool is run
RUNS times in turn; the figures are the median and the fastest wall time from the start of the
tool to its exit with the PNG written, and the PNG's size.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 15
REGION = (0, 0, 1920, 1080)


def tools(build, png):
    x, y, w, h = REGION
    display = os.environ["DISPLAY"]
    return [
        ("tovalin-screencapture", [os.path.join(build, "tovalin-screencapture"), "-R",
                                   f"{x},{y},{w},{h}", "-x", png]),
        ("ffmpeg -f x11grab", ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                               f"{w}x{h}", "-i", f"{display}+{x},{y}", "-frames:v", "1", "-y",
                               png]),
        ("scrot", ["scrot", "--overwrite", "--autoselect", f"{x},{y},{w},{h}", png]),
        ("maim", ["maim", "--geometry", f"{w}x{h}+{x}+{y}", png]),
    ]


def main():
    build = sys.argv[1]
    pattern = subprocess.Popen(
        [os.path.join(build, "app/shell/tests/capture/pattern_window"), "0", "0", "1920", "1080",
         "bench-pattern"], stdout=subprocess.PIPE, text=True)
    try:
        pattern.stdout.readline()  # "ready"
        time.sleep(0.5)
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "shot.png")
            times = {name: [] for name, _ in tools(build, png)}
            sizes = {}
            for _ in range(RUNS):
                for name, command in tools(build, png):
                    if os.path.exists(png):
                        os.remove(png)
                    started = time.perf_counter()
                    subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                    times[name].append(time.perf_counter() - started)
                    sizes[name] = os.path.getsize(png)
        print(f"1920x1080 region to PNG, {RUNS} runs each")
        print(f"{'tool':24}{'median ms':>12}{'fastest ms':>12}{'PNG KiB':>10}")
        for name, runs in times.items():
            print(f"{name:24}{statistics.median(runs) * 1000:12.1f}{min(runs) * 1000:12.1f}"
                  f"{sizes[name] / 1024:10.0f}")
    finally:
        pattern.kill()
        pattern.wait()


if __name__ == "__main__":
    main()
