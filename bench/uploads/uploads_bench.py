"""The main window's uploads tab with 200 rows: the time from the click on "Uploads" until rows
fill the view, until the rows in view show their thumbnails (served by the local upload service)
loaded, decoded and painted, and until all 200 rows are in the page; the longest task on the
page's main thread meanwhile; and the total memory (PSS) of the program with its web processes
after each opening, and of each process after the last. The program starts signed in to the
project's upload service, which holds 200 uploads, each with a poster. Prints every run, the first
opening and the reopenings.

Run inside a desktop:
  scripts/with-desktop.sh python3 bench/uploads/uploads_bench.py build/tovalin [RUNS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "app/shell/tests/e2e"))
os.environ.setdefault("TOVALIN_PROGRAM", sys.argv[1] if len(sys.argv) > 1 else "build/tovalin")
os.environ.setdefault("TOVALIN_SERVICE_SCRIPT", os.path.join(ROOT, "tests/service/upload_service.py"))

from test_main_page import Service, make_media, until  # noqa: E402
from webdriver import Driver  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "bench/startup"))
from startup_bench import children, memory_mib  # noqa: E402

ROWS = 200

# Opens the tab and resolves once every row is in the list and every row in the window's view
# shows its thumbnail, loaded and decoded, and a frame has been painted after that; answers the
# milliseconds since the click until rows filled the view, until the rows in view showed their
# thumbnails and until all rows were in the list, how many rows were in view, and the longest the
# page's main thread was held by one task (with the rendering that followed it) and when that task
# began, from a little before the click until the end. (Rows out of view load their thumbnails
# only when they come near it.) The hold is measured by a probe: a message posted to itself again
# and again runs between any two tasks, so the longest gap between two of its runs is the longest
# task; it runs for 100 ms before the click so that a hold already under way is counted whole.
OPEN_AND_WAIT = """
const [rows, done] = arguments;
(async () => {
const probe = new MessageChannel();
let probing = true, last = performance.now(), longest = 0, longestAt = 0;
probe.port1.onmessage = () => {
  const now = performance.now();
  if (now - last > longest) [longest, longestAt] = [now - last, last];
  last = now;
  if (probing) probe.port2.postMessage(0);
};
probe.port2.postMessage(0);
await new Promise((resolve) => setTimeout(resolve, 100));
const started = performance.now();
document.querySelector('.tab-btn[data-tab="history"]').click();
let listed = null, inViewAt = null, shownAt = null, count = 0;
const inView = (row) => {
  const box = row.getBoundingClientRect();
  return box.bottom > 0 && box.top < innerHeight;
};
const shown = (row) => {
  const picture = row.querySelector('.history-thumb img');
  return !!picture && picture.isConnected && picture.complete && picture.naturalWidth > 0 &&
    row.querySelector('.history-thumb-placeholder').classList.contains('hidden');
};
const seen = () => {
  const now = performance.now() - started;
  const items = [...document.querySelectorAll('#history-list .history-item')];
  // Only the rows down to the view's bottom are asked where they are: asking a row out of view
  // lays it out, which the page itself never needs.
  const visible = [];
  for (const item of items) {
    if (item.getBoundingClientRect().top >= innerHeight) break;
    if (inView(item)) visible.push(item);
  }
  const filled = items.length === rows || (items.length > visible.length && visible.length > 0);
  if (filled && inViewAt === null) inViewAt = now;
  if (filled && shownAt === null && visible.length > 0 && visible.every(shown)) {
    [shownAt, count] = [now, visible.length];
  }
  if (items.length === rows && listed === null) listed = now;
  return listed !== null && shownAt !== null;
};
const check = () => {
  if (!seen()) requestAnimationFrame(check);
  else requestAnimationFrame(() => setTimeout(() => {
    probing = false;
    done([inViewAt, shownAt, listed, count, longest, longestAt - started]);
  }, 50));
};
check();
})();
"""


def main():
    program = os.environ["TOVALIN_PROGRAM"]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    service = Service(quota=1 << 30)
    work = tempfile.TemporaryDirectory()
    driver = None
    try:
        media = make_media(work.name)
        account = service.call("POST", "/api/register", {"email": "b@example.com", "password": "bench pw"})[1]
        for _ in range(ROWS):
            status, _ = service.upload(account["api_key"], [("mp4", "a.mp4", "video/mp4", media["mp4"]),
                                                            ("thumb", "poster.jpg", "image/jpeg", media["jpg"])])
            assert status == 200
        settings = os.path.join(work.name, "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.json"), "w") as file:
            json.dump({"server_url": service.url, "api_key": account["api_key"], "audio_device": "",
                       "fps": 30}, file)
        env = dict(os.environ, HOME=work.name, TOVALIN_SETTINGS_DIR=settings)
        driver = Driver(program, env=env)
        for handle in driver.handles():
            driver.switch_to(handle)
            if until(lambda: driver.url(), 5) == "tovalin://localhost/index.html":
                break
        until(lambda: driver.execute("return !document.getElementById('app-view').classList.contains('hidden')"), 20)
        pid = int(subprocess.run(["xdotool", "search", "--name", "^Tovalin$", "getwindowpid"],
                                 capture_output=True, text=True).stdout.split()[0])
        times, lists, wholes, holds = [], [], [], []
        for run in range(runs):
            driver.execute("document.querySelector('.tab-btn[data-tab=\"settings\"]').click()")
            time.sleep(0.3)
            filled, elapsed, listed, in_view, longest, longest_at = driver.execute_async(OPEN_AND_WAIT, ROWS)
            times.append(elapsed)
            lists.append(filled)
            wholes.append(listed)
            holds.append(longest)
            total = sum(memory_mib(process)[0] for process in [pid, *children(pid)])
            print(f"run {run + 1}: {filled:.1f} ms to the view filled with rows, {elapsed:.1f} ms to the "
                  f"thumbnails of the {in_view} rows in view, {listed:.1f} ms to all {ROWS} rows; "
                  f"longest task {longest:.1f} ms, from "
                  f"{longest_at:.1f} ms; PSS {total:.1f} MiB")
        processes = [pid, *children(pid)]
        for process in processes:
            with open(f"/proc/{process}/comm") as name:
                print(f"  {name.read().strip()} ({process}): {memory_mib(process)[0]:.1f} MiB")
        pss = sum(memory_mib(process)[0] for process in processes)
        later = lambda figures: statistics.median(figures[1:] or figures)
        print(f"first opening: {lists[0]:.1f} ms to the list in view (aim: under 300 ms), "
              f"{times[0]:.1f} ms to its thumbnails, {wholes[0]:.1f} ms to all rows, longest task "
              f"{holds[0]:.1f} ms (aim: at most 100 ms)")
        print(f"reopenings: median {later(lists):.1f} ms to the list in view, {later(times):.1f} ms "
              f"to its thumbnails, {later(wholes):.1f} ms to all rows, longest task "
              f"{max(holds[1:] or holds):.1f} ms")
        print(f"PSS of the program and its {len(processes) - 1} child processes: {pss:.1f} MiB "
              "(aim: under 300 MiB)")
        os.kill(pid, 15)
    finally:
        if driver:
            driver.close()
        service.stop()
        work.cleanup()


if __name__ == "__main__":
    main()
