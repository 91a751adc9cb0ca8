#!/usr/bin/env python3
"""Region screenshots to a PNG on disk: our tovalin-screencapture against ffmpeg's x11grab, scrot
and maim on the same region of the same screen, side by side.

Usage (on a private virtual desktop, from the repository):
    scripts/with-desktop.sh python3 bench/screenshot/screenshot_bench.py BUILD_DIR [OTHER_TOOL...]

Each OTHER_TOOL is another build of tovalin-screencapture (an older one, say), run beside ours.
The screen shows the detailed picture of the capture tests (a busy desktop: a photo-like
wallpaper, windows of small anti-aliased glyphs, icons). For each region the tools are run RUNS
times in turn, interleaved; the figures are the median and the fastest wall time from the start of
the tool to its exit with the PNG written, the PNG's size, and whether its decoded pixels are those
of our tool's PNG. The load average before and after is printed: other work on the machine slows
every tool alike.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 25
REGIONS = [(0, 0, 1920, 1080), (100, 100, 16, 16)]


def tools(build, others, region, png):
    x, y, w, h = region
    display = os.environ["DISPLAY"]
    ours = [("tovalin-screencapture", os.path.join(build, "tovalin-screencapture"))]
    ours += [(f"other: {path}", path) for path in others]
    return [(name, [path, "-R", f"{x},{y},{w},{h}", "-x", png]) for name, path in ours] + [
        ("ffmpeg -f x11grab", ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                               f"{w}x{h}", "-i", f"{display}+{x},{y}", "-frames:v", "1", "-y",
                               png]),
        ("scrot", ["scrot", "--overwrite", "--autoselect", f"{x},{y},{w},{h}", png]),
        ("maim", ["maim", "--geometry", f"{w}x{h}+{x}+{y}", png]),
    ]


def decoded(png):
    return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"], check=True, capture_output=True).stdout


def bench(build, others, region, folder):
    png = os.path.join(folder, "shot.png")
    names = [name for name, _ in tools(build, others, region, png)]
    times = {name: [] for name in names}
    sizes, pixels = {}, {}
    for run in range(RUNS):
        for name, command in tools(build, others, region, png):
            if os.path.exists(png):
                os.remove(png)
            started = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - started)
            if run == 0:
                sizes[name] = os.path.getsize(png)
                pixels[name] = decoded(png)
    ours = names[0]
    print(f"{region[2]}x{region[3]} region to PNG, {RUNS} runs each, interleaved")
    print(f"{'tool':40}{'median ms':>10}{'fastest ms':>11}{'PNG KiB':>9}  same pixels as ours")
    for name in names:
        same = "yes" if pixels[name] == pixels[ours] else "NO"
        print(f"{name:40}{statistics.median(times[name]) * 1000:10.1f}"
              f"{min(times[name]) * 1000:11.1f}{sizes[name] / 1024:9.0f}  {same}")
    scrot = statistics.median(times["scrot"]) / statistics.median(times[ours])
    print(f"scrot's median / ours: {scrot:.2f}x; our PNG / scrot's: "
          f"{sizes[ours] / sizes['scrot']:.2f}x\n")


def main():
    build, others = sys.argv[1], sys.argv[2:]
    pattern = subprocess.Popen(
        [os.path.join(build, "app/shell/tests/capture/pattern_window"), "0", "0", "1920", "1080",
         "bench-pattern", "detailed"], stdout=subprocess.PIPE, text=True)
    try:
        pattern.stdout.readline()  # "ready"
        print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors\n")
        with tempfile.TemporaryDirectory() as folder:
            for region in REGIONS:
                bench(build, others, region, folder)
        print(f"load average after: {os.getloadavg()[0]:.1f}")
    finally:
        pattern.kill()
        pattern.wait()


if __name__ == "__main__":
    main()
