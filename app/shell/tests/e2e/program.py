"""The built program under test: starting it, finding its pages, its windows and its processes,
and ending it. The modules' tests share these; each module says which program and environment."""

import os
import subprocess

from webdriver import Driver, free_port, until

# The page of each window, by window label.
PAGES = {
    "main": "tovalin://localhost/index.html",
    "overlay": "tovalin://localhost/src/overlay.html",
    "progress": "tovalin://localhost/src/progress.html",
    "recording": "tovalin://localhost/src/recording.html",
    "region-border": "tovalin://localhost/src/region-border.html",
}

# The page interface module that every page script imports.
BRIDGE = "/assets/event-D2S-B3JF.js"

# Calls a command from inside the page through the page interface module, as the page's own
# scripts do; answers {ok} or {err}.
INVOKE = f"""
const [cmd, args, done] = arguments;
import('{BRIDGE}')
  .then((bridge) => bridge.invoke(cmd, args))
  .then((ok) => done({{ ok }}), (err) => done({{ err: String(err) }}));
"""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=60)


def page_handles(driver, timeout=5):
    """The driver's window handle of each page the program shows, by window label."""
    handles = {}
    for handle in driver.handles():
        driver.switch_to(handle)
        address = until(lambda: driver.url(), timeout)
        for label, page in PAGES.items():
            if address == page:
                handles[label] = handle
    return handles


def program_pid():
    """The process of the program's main window, once it is mapped."""
    return int(until(lambda: subprocess.run(
        ["xdotool", "search", "--name", "^Tovalin$", "getwindowpid"],
        capture_output=True, text=True).stdout.split()[0:1] or None)[0])


def launch(program, env):
    """Starts `program` through WebKitWebDriver: the driver, the handles of its pages by window
    label and the program's process."""
    driver = Driver(program, env=env)
    try:
        return driver, page_handles(driver), program_pid()
    except BaseException:
        driver.close()
        raise


def launch_inspected(program, env, log):
    """Starts `program` for automation by itself, its output into the open file `log`, with its web
    inspector on a free loopback port: the process and the inspector's address, which
    `Driver.attach` takes (also again, after the program has started anew in the same process)."""
    inspector = f"127.0.0.1:{free_port()}"
    process = subprocess.Popen([program, "--automation"], stdout=log, stderr=subprocess.STDOUT,
                               env=dict(env, WEBKIT_INSPECTOR_SERVER=inspector))
    return process, inspector


def close_program(driver, pid):
    """Ends the session and the program of `launch`, and waits until its processes are gone."""
    tree = process_tree(pid)
    driver.close()
    if pid_alive(pid):
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass
    wait_tree_gone(tree)


def stop(process):
    """Ends a process that the test started, at once if it does not end when asked."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def program_windows(pid):
    """(id, title, width, height, viewable, depth) of every top-level window of process `pid`."""
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", ""],
                           capture_output=True, text=True).stdout.split()
    windows = []
    for window in found:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        fields = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        title = info.split('"')[1] if '"' in info else ""
        if not title or fields.get("Width") in (None, "1", "10"):
            continue
        windows.append((int(window), title, int(fields["Width"]), int(fields["Height"]),
                        fields.get("Map State") == "IsViewable", int(fields["Depth"])))
    return windows


def geometry(window):
    """(x, y, width, height, viewable) of a window as the X server has it now."""
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                          timeout=60).stdout
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(": ")
        fields[key] = value
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]), fields.get("Map State") == "IsViewable")


def processes():
    """(pid, parent, name, state) of every process, as they are now."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        # The process may end at any moment, even between opening its record and reading it.
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name, rest = text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()
        found.append((int(entry), int(rest[1]), name, rest[0]))
    return found


def children(pid):
    """(pid, name, state) of every process whose parent is `pid`."""
    return [(child, name, state) for child, parent, name, state in processes() if parent == pid]


def process_tree(pid):
    """`pid` and every process below it, as they are now."""
    below = {}
    for child, parent, _, _ in processes():
        below.setdefault(parent, []).append(child)
    tree, todo = [], [pid]
    while todo:
        each = todo.pop()
        tree.append(each)
        todo.extend(below.get(each, []))
    return tree


def wait_tree_gone(tree, timeout=15):
    """Whether every process of `tree` ended within `timeout` seconds. The program's web processes
    outlive it for a moment and may still write into its HOME, so a test removes that folder only
    after this."""
    return until(lambda: not any(pid_alive(pid) for pid in tree), timeout)


def pid_alive(pid):
    # The process may end and be reaped at any moment, even between opening its record and reading it.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False
