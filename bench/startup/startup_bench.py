"""Start-up figures of the built program: the time from exec to the main page's load, and the
total memory (PSS) of the program with its web processes once all five pages have loaded.
Prints every run and the median.

Run inside a desktop:
  scripts/with-desktop.sh python3 bench/startup/startup_bench.py build/tovalin [RUNS]

The program runs as a user starts it (no automation). Its debug lines (TOVALIN_LOG=debug) say
when each page has loaded; the load event follows DOMContentLoaded, so the figure is an upper
bound of the time to DOMContentLoaded.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time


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


def pss_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return 0.0


def one_run(program):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, TOVALIN_SETTINGS_DIR=home, TOVALIN_LOG="debug")
        started = time.monotonic()
        process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, text=True)
        try:
            main_loaded, loaded = None, set()
            watchdog = threading.Timer(30, process.terminate)
            watchdog.start()
            for line in process.stderr:
                if "page of " in line and line.rstrip().endswith(" loaded"):
                    label = line.split("page of ", 1)[1].split()[0]
                    loaded.add(label)
                    if label == "main":
                        main_loaded = time.monotonic() - started
                    if len(loaded) == 5:
                        break
            watchdog.cancel()
            if len(loaded) < 5:
                raise RuntimeError(f"only {sorted(loaded)} loaded")
            time.sleep(1)  # let the pages settle
            memory = pss_mib(process.pid) + sum(pss_mib(p) for p in children(process.pid))
            return main_loaded, memory, len(children(process.pid))
        finally:
            process.terminate()
            process.communicate(timeout=10)


def main():
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = [one_run(program) for _ in range(runs)]
    for seconds, memory, processes in results:
        print(f"run: main page loaded {seconds:.3f} s after exec; PSS {memory:.0f} MiB "
              f"(program and {processes} web processes)")
    print(f"median of {runs}: main page loaded {statistics.median(r[0] for r in results):.3f} s "
          f"after exec; PSS {statistics.median(r[1] for r in results):.0f} MiB")


if __name__ == "__main__":
    main()
