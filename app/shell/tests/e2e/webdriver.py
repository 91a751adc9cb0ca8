"""A small W3C WebDriver client over the standard library, for WebKitWebDriver."""

import json
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def until(condition, timeout=30.0, step=0.05):
    """The first true value of `condition` within `timeout` seconds, else its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver, opens a session on the program and talks to it."""

    def __init__(self, program=None, args=(), env=None, target=None):
        """Launches `program`, or with `target` ("127.0.0.1:PORT") drives a program already
        running with WEBKIT_INSPECTOR_SERVER set to that address."""
        self.port = free_port()
        command = ["WebKitWebDriver", f"--port={self.port}"]
        if target:
            command.append(f"--target={target}")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        capabilities = {"capabilities": {}} if target else {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation", *args]}}}}
        try:
            self._wait_ready()
            self.session = self._call("POST", "/session", capabilities)["sessionId"]
        except BaseException:
            # A driver that never got a session must not outlive this attempt.
            self._stop_process()
            raise

    @classmethod
    def attach(cls, target, timeout=60):
        """A session on the program that runs with WEBKIT_INSPECTOR_SERVER set to `target`, once its
        inspector answers, within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return cls(target=target)
            except (WebDriverError, OSError):  # OSError: also a session request that timed out
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)

    def _wait_ready(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(self.base + "/status", timeout=1).read()
                return
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def session_call(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def handles(self):
        return self.session_call("GET", "/window/handles")

    def switch_to(self, handle):
        self.session_call("POST", "/window", {"handle": handle})

    def url(self):
        return self.session_call("GET", "/url")

    def navigate(self, address):
        self.session_call("POST", "/url", {"url": address})

    def execute(self, script, *args):
        return self.session_call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a last argument `done` to call with the result."""
        return self.session_call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self.session_call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def text_of(self, css):
        return self.session_call("GET", f"/element/{self.find(css)}/text")

    def click(self, css):
        self.session_call("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text):
        self.session_call("POST", f"/element/{self.find(css)}/value", {"text": text})

    def hover(self, css):
        """Moves the pointer into the middle of the element, as a mouse would."""
        element = {"element-6066-11e4-a52e-4f735466cecf": self.find(css)}
        self.session_call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0}]}]})

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}")
        except (WebDriverError, urllib.error.URLError, ConnectionError):
            pass
        self._stop_process()

    def _stop_process(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
