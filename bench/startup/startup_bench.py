"""Start-up figures of the built program beside the floor, one bare WebKitGTK window loading one
small local page (bare_view): the time from exec to the main page's load, the steps on the way,
and the total memory (PSS) of the program with its web processes once all five pages have loaded.

Warm, the way a user starts the program a second time: one HOME is kept for every run, and a
first run of each program, not counted, fills it. The two programs run interleaved, in turns, so
that the load of a shared machine falls on both alike. Prints the medians and the machine's load.

Run inside a desktop:
  scripts/with-desktop.sh python3 bench/startup/startup_bench.py BUILD-DIR [RUNS]

The program runs as a user starts it (no automation). Its debug lines (TOVALIN_LOG=debug) say
when each step is done; each step's time is when its line reaches the benchmark.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BARE_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bare_page.html")

# Debug lines of the program, by the step they end.
STEPS = [
    ("web context ready", "web context ready"),
    ("windows created, setup done", "windows created, setup done"),
    ("main page committed", "page of main committed"),
    ("main page loaded", "page of main loaded"),
    ("all five pages loaded", None),
]


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found + [grand for child in found for grand in children(child)]


def memory_mib(pid):
    """(PSS, private) of a process in MiB. PSS splits each shared page among the processes that
    map it, so it falls when other web views run on the machine; private memory does not."""
    pss = private = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                name, value = line.split(":", 1)[0], line.split()[1:2]
                if name == "Pss":
                    pss = int(value[0])
                elif name in ("Private_Clean", "Private_Dirty"):
                    private += int(value[0])
    except OSError:
        pass
    return pss / 1024, private / 1024


def read_lines(process, started, on_line, seconds=30):
    """Hands each line of the process's standard error to on_line(line, elapsed) until it
    returns True; ends the process after `seconds`."""
    watchdog = threading.Timer(seconds, process.terminate)
    watchdog.start()
    try:
        for line in process.stderr:
            if on_line(line, time.monotonic() - started):
                return True
        return False
    finally:
        watchdog.cancel()


def run_ours(program, env):
    started = time.monotonic()
    process = subprocess.Popen([program], env=dict(env, TOVALIN_LOG="debug"),
                               stderr=subprocess.PIPE, text=True)
    try:
        times, loaded = {}, set()

        def on_line(line, elapsed):
            for name, text in STEPS:
                if text and line.rstrip().endswith(text) and name not in times:
                    times[name] = elapsed
            if "page of " in line and line.rstrip().endswith(" loaded"):
                loaded.add(line.split("page of ", 1)[1].split()[0])
                if len(loaded) == 5:
                    times["all five pages loaded"] = elapsed
                    return True
            return False

        if not read_lines(process, started, on_line):
            raise RuntimeError(f"only {sorted(loaded)} loaded")
        time.sleep(1)  # let the pages settle
        each = [memory_mib(p) for p in [process.pid] + children(process.pid)]
        memory = (sum(pss for pss, _ in each), sum(private for _, private in each))
        return times, memory, len(each) - 1
    finally:
        process.terminate()
        process.communicate(timeout=10)


def run_bare(bare_view, env):
    started = time.monotonic()
    process = subprocess.Popen([bare_view, "file://" + BARE_PAGE], env=env,
                               stderr=subprocess.PIPE, text=True)
    try:
        seen = {}

        def on_line(line, elapsed):
            if line.strip() == "loaded":
                seen["loaded"] = elapsed
                return True
            return False

        if not read_lines(process, started, on_line):
            raise RuntimeError("the bare view did not load its page")
        return seen["loaded"]
    finally:
        process.communicate(timeout=10)


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    program = os.path.join(build, "tovalin")
    bare_view = os.path.join(build, "bench", "startup", "bare_view")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, TOVALIN_SETTINGS_DIR=home,
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        run_bare(bare_view, env)  # warms the HOME; not counted
        run_ours(program, env)
        bare, ours = [], []
        for turn in range(runs):
            # Alternate who goes first, so that neither always follows the other.
            if turn % 2:
                ours.append(run_ours(program, env))
                bare.append(run_bare(bare_view, env))
            else:
                bare.append(run_bare(bare_view, env))
                ours.append(run_ours(program, env))
    with open("/proc/loadavg") as loadavg:
        load = " ".join(loadavg.read().split()[:3])
    median = statistics.median
    print(f"{runs} runs each, interleaved, warm HOME; load average {load}")
    print(f"  bare view, exec to its page loaded: {median(bare) * 1000:.0f} ms "
          f"(min {min(bare) * 1000:.0f}, max {max(bare) * 1000:.0f})")
    for name, _ in STEPS:
        values = [times[name] for times, _, _ in ours if name in times]
        if values:
            print(f"  ours, exec to {name}: {median(values) * 1000:.0f} ms "
                  f"(min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f})")
    main_loaded = median(times["main page loaded"] for times, _, _ in ours)
    print(f"  ratio, ours to bare (main page loaded): {main_loaded / median(bare):.2f}")
    print(f"  ours, memory after start-up: PSS {median(m[0] for _, m, _ in ours):.0f} MiB, "
          f"private {median(m[1] for _, m, _ in ours):.0f} MiB "
          f"(program and {ours[0][2]} web processes)")


if __name__ == "__main__":
    main()
