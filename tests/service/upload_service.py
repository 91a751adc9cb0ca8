#!/usr/bin/env python3
"""The Tovalin upload service, small enough for tests and for trying the program out.

It speaks the service protocol: registration and sign-in with PBKDF2 password hashes and issued
API keys, multipart uploads stored on disk and served back at the returned links and pages, the
upload list with thumbnails, the quota, and deletion of one upload or of the whole account. Its data
lives in --data-dir and survives a restart.

With --admin it also offers /_admin/ endpoints for tests: rules that make it misbehave and a log of
the requests it received (see README.md). Python 3 standard library only.
"""

import argparse
import base64
import hashlib
import hmac
import html
import json
import os
import secrets
import shutil
import signal
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

UPLOAD_FIELDS = ("mp4", "gif", "thumb")
MEDIA_TYPES = {
    "mp4": "video/mp4",
    "gif": "image/gif",
    "png": "image/png",
    "jpg": "image/jpeg",
}
JSON_BODY_LIMIT = 1 << 20
REQUEST_LOG_LENGTH = 200
STOPPING = threading.Event()


def now_ms():
    return int(time.time() * 1000)


def key_digest(api_key):
    return hashlib.sha256(api_key.encode("utf-8", "surrogateescape")).hexdigest()


def byte_range(header, size):
    """(first, last) of a single "bytes=FIRST-[LAST]" or "bytes=-SUFFIX" range; None to send the
    whole file (no range, or one this service does not take); "unsatisfiable" past the end."""
    if not header.startswith("bytes=") or "," in header:
        return None
    first_text, _, last_text = header[len("bytes="):].strip().partition("-")
    try:
        if first_text == "":
            suffix = int(last_text)
            return (max(0, size - suffix), size - 1) if suffix > 0 and size else "unsatisfiable"
        first = int(first_text)
        last = min(int(last_text), size - 1) if last_text else size - 1
    except ValueError:
        return None
    if first >= size or last < first:
        return "unsatisfiable"
    return first, last


def file_type_of(filename):
    extension = filename.rsplit(".", 1)[-1].lower() if "." in filename else ""
    if extension in ("gif", "png"):
        return extension
    if extension in ("jpg", "jpeg"):
        return "jpg"
    return "mp4"


class ServiceError(Exception):
    """A failure answered with a status and an "error" text."""

    def __init__(self, status, message, **extra):
        super().__init__(message)
        self.status = status
        self.body = {"error": message, **extra}


class Store:
    """Accounts, keys and uploads in one JSON file, media files beside it. One lock for all."""

    def __init__(self, data_dir, quota_bytes, iterations):
        self.data_dir = data_dir
        self.files_dir = os.path.join(data_dir, "files")
        self.incoming_dir = os.path.join(data_dir, "incoming")
        self.state_path = os.path.join(data_dir, "state.json")
        self.quota_bytes = quota_bytes
        self.iterations = iterations
        self.lock = threading.Lock()
        os.makedirs(self.files_dir, exist_ok=True)
        shutil.rmtree(self.incoming_dir, ignore_errors=True)
        os.makedirs(self.incoming_dir, exist_ok=True)
        try:
            with open(self.state_path, encoding="utf-8") as state_file:
                self.state = json.load(state_file)
        except FileNotFoundError:
            self.state = {"accounts": {}, "keys": {}, "uploads": []}

    def _save(self):
        temporary = self.state_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as state_file:
            json.dump(self.state, state_file)
            state_file.flush()
            os.fsync(state_file.fileno())
        os.replace(temporary, self.state_path)

    def _hash(self, password, salt, iterations):
        return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations).hex()

    def _issue_key(self, account_id):
        api_key = "tvk_" + secrets.token_urlsafe(32)
        self.state["keys"][key_digest(api_key)] = account_id
        return api_key

    def register(self, email, password):
        if "@" not in email:
            raise ServiceError(400, "A valid e-mail address is required")
        if len(password) < 6:
            raise ServiceError(400, "Password must be at least 6 characters")
        salt = secrets.token_bytes(16)
        with self.lock:
            account_id = email.lower()
            if account_id in self.state["accounts"]:
                raise ServiceError(409, "An account with this e-mail already exists")
            self.state["accounts"][account_id] = {
                "email": email,
                "salt": salt.hex(),
                "iterations": self.iterations,
                "hash": self._hash(password, salt, self.iterations),
                "created_at": now_ms(),
            }
            api_key = self._issue_key(account_id)
            self._save()
        return {"api_key": api_key, "email": email}

    def _check_password(self, account, password):
        expected = self._hash(password, bytes.fromhex(account["salt"]), account["iterations"])
        return hmac.compare_digest(expected, account["hash"])

    def login(self, email, password):
        with self.lock:
            account_id = email.lower()
            account = self.state["accounts"].get(account_id)
            if account is None or not self._check_password(account, password):
                raise ServiceError(401, "Invalid e-mail or password")
            api_key = self._issue_key(account_id)
            self._save()
        return {"api_key": api_key, "email": account["email"]}

    def account_for(self, api_key):
        if api_key is None:
            raise ServiceError(401, "API key required")
        with self.lock:
            account_id = self.state["keys"].get(key_digest(api_key))
        if account_id is None:
            raise ServiceError(401, "Invalid API key")
        return account_id

    def _used(self, account_id):
        return sum(
            entry["size"] + entry["thumb_size"]
            for entry in self.state["uploads"]
            if entry["owner"] == account_id
        )

    def quota(self, account_id):
        with self.lock:
            return {"used": self._used(account_id), "limit": self.quota_bytes}

    def _remove_entry_files(self, entry):
        for name in (entry["file"], entry["thumb"]):
            if name:
                try:
                    os.unlink(os.path.join(self.files_dir, name))
                except FileNotFoundError:
                    pass

    def delete_account(self, account_id, password):
        with self.lock:
            account = self.state["accounts"].get(account_id)
            if account is None:
                raise ServiceError(401, "Invalid API key")
            if not self._check_password(account, password):
                raise ServiceError(403, "Incorrect password")
            for entry in self.state["uploads"]:
                if entry["owner"] == account_id:
                    self._remove_entry_files(entry)
            self.state["uploads"] = [e for e in self.state["uploads"] if e["owner"] != account_id]
            self.state["keys"] = {k: v for k, v in self.state["keys"].items() if v != account_id}
            del self.state["accounts"][account_id]
            self._save()

    def add_upload(self, account_id, media_parts, thumb):
        """Stores each media part as one upload; each gets its own copy of the thumbnail."""
        incoming = sum(part["size"] for part in media_parts)
        incoming += (thumb["size"] if thumb else 0) * len(media_parts)
        with self.lock:
            if self._used(account_id) + incoming > self.quota_bytes:
                raise ServiceError(413, "Storage quota exceeded")
            created = []
            for part in media_parts:
                upload_id = secrets.token_urlsafe(12)
                file_type = file_type_of(part["filename"])
                extension = "jpg" if file_type == "jpg" else file_type
                disk_name = f"{upload_id}.{extension}"
                os.replace(part["path"], os.path.join(self.files_dir, disk_name))
                thumb_name = None
                if thumb:
                    thumb_name = f"{upload_id}-thumb.jpg"
                    shutil.copyfile(thumb["path"], os.path.join(self.files_dir, thumb_name))
                entry = {
                    "id": upload_id,
                    "owner": account_id,
                    "field": part["name"],
                    "file_type": file_type,
                    "file": disk_name,
                    "filename": part["filename"],
                    "content_type": part["content_type"],
                    "size": part["size"],
                    "thumb": thumb_name,
                    "thumb_size": thumb["size"] if thumb else 0,
                    "created_at": now_ms(),
                }
                self.state["uploads"].append(entry)
                created.append(entry)
            self._save()
            return created, {"used": self._used(account_id), "limit": self.quota_bytes}

    def list(self, account_id):
        with self.lock:
            entries = [e for e in self.state["uploads"] if e["owner"] == account_id]
            used = self._used(account_id)
        entries.sort(key=lambda e: e["created_at"], reverse=True)
        return entries, {"used": used, "limit": self.quota_bytes}

    def delete_upload(self, account_id, upload_id):
        with self.lock:
            for entry in self.state["uploads"]:
                if entry["id"] == upload_id and entry["owner"] == account_id:
                    break
            else:
                raise ServiceError(404, "Upload not found")
            self._remove_entry_files(entry)
            self.state["uploads"].remove(entry)
            self._save()
            return {"used": self._used(account_id), "limit": self.quota_bytes}

    def entry(self, upload_id):
        with self.lock:
            for entry in self.state["uploads"]:
                if entry["id"] == upload_id:
                    return dict(entry)
        return None

    def has_file(self, name):
        with self.lock:
            return any(name in (e["file"], e["thumb"]) for e in self.state["uploads"])


def header_params(value):
    """Splits `form-data; name="a"; filename="b"` into its parameters. A quoted value runs to the
    next double quote, as form encoders write names: a double quote, CR and LF as %22, %0D and
    %0A, and every other byte as it is, a backslash too (it escapes nothing)."""
    params = {}
    index = value.find(";")
    while 0 <= index < len(value):
        index += 1
        while index < len(value) and value[index] in " \t":
            index += 1
        equals = value.find("=", index)
        if equals < 0:
            break
        key = value[index:equals].strip().lower()
        index = equals + 1
        if index < len(value) and value[index] == '"':
            close = value.find('"', index + 1)
            close = len(value) if close < 0 else close
            params[key] = value[index + 1 : close]
            index = value.find(";", close)
        else:
            end = value.find(";", index)
            params[key] = value[index : end if end >= 0 else len(value)].strip()
            index = end
    for key, text in params.items():
        params[key] = text.replace("%22", '"').replace("%0D", "\r").replace("%0A", "\n")
    return params


class MultipartReader:
    """Streams a multipart/form-data body into files, one per part, without holding it in memory."""

    CHUNK = 1 << 16

    def __init__(self, stream, length, boundary, directory):
        self.stream = stream
        self.remaining = length
        self.delimiter = b"\r\n--" + boundary
        self.directory = directory
        self.buffer = b""

    def _fill(self):
        if self.remaining <= 0:
            return False
        data = self.stream.read(min(self.CHUNK, self.remaining))
        if not data:
            raise ServiceError(400, "Incomplete request body")
        self.remaining -= len(data)
        self.buffer += data
        return True

    def _read_until(self, marker, sink):
        """Moves bytes up to `marker` into `sink` (a file or None) and drops the marker."""
        while True:
            found = self.buffer.find(marker)
            if found >= 0:
                if sink:
                    sink.write(self.buffer[:found])
                self.buffer = self.buffer[found + len(marker) :]
                return
            keep = len(marker) - 1
            if sink and len(self.buffer) > keep:
                sink.write(self.buffer[:-keep])
                self.buffer = self.buffer[-keep:]
            if not self._fill():
                raise ServiceError(400, "Malformed multipart body")

    def _read_headers(self):
        while b"\r\n\r\n" not in self.buffer:
            if len(self.buffer) > 16384 or not self._fill():
                raise ServiceError(400, "Malformed multipart body")
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        return headers

    def parts(self):
        self.buffer = b"\r\n"
        self._read_until(self.delimiter, None)
        parts = []
        while True:
            while len(self.buffer) < 2 and self._fill():
                pass
            if self.buffer.startswith(b"--"):
                break
            self._read_until(b"\r\n", None)
            headers = self._read_headers()
            params = header_params(headers.get("content-disposition", ""))
            path = os.path.join(self.directory, secrets.token_hex(12))
            digest = hashlib.sha256()
            with open(path, "wb") as sink:
                hashing = _HashingWriter(sink, digest)
                self._read_until(self.delimiter, hashing)
            parts.append(
                {
                    "name": params.get("name", ""),
                    "filename": params.get("filename"),
                    "content_type": headers.get("content-type", "text/plain"),
                    "size": os.path.getsize(path),
                    "sha256": digest.hexdigest(),
                    "path": path,
                }
            )
        while self.remaining > 0:
            self._fill()
            self.buffer = b""
        return parts


class _HashingWriter:
    def __init__(self, sink, digest):
        self.sink = sink
        self.digest = digest

    def write(self, data):
        self.digest.update(data)
        self.sink.write(data)


class Rules:
    """Misbehaviour rules set by tests through /_admin/rules; the first that matches applies."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []

    def add(self, rule):
        with self.lock:
            self.rules.append(rule)

    def clear(self):
        with self.lock:
            self.rules = []

    def take(self, method, path):
        with self.lock:
            for rule in self.rules:
                pattern = rule.get("path", "/api/*")
                matches = path == pattern or (
                    pattern.endswith("*") and path.startswith(pattern[:-1])
                )
                if matches and rule.get("method", method) == method:
                    if "count" in rule:
                        rule["count"] -= 1
                        if rule["count"] <= 0:
                            self.rules.remove(rule)
                    return rule
        return None


class Gate:
    """Where requests under a "hold" rule wait until a test opens it (POST /_admin/release)."""

    def __init__(self):
        self.opened = threading.Condition()
        self.openings = 0

    def wait(self):
        with self.opened:
            seen = self.openings
            while self.openings == seen and not STOPPING.is_set():
                self.opened.wait(0.5)

    def open(self):
        with self.opened:
            self.openings += 1
            self.opened.notify_all()


class RequestLog:
    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []

    def add(self, entry):
        with self.lock:
            self.entries.append(entry)
            del self.entries[:-REQUEST_LOG_LENGTH]

    def all(self):
        with self.lock:
            return list(self.entries)

    def clear(self):
        with self.lock:
            self.entries = []


def as_array(record, fields):
    return [record.get(field) for field in fields]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TovalinUploadService/1"

    # Set on the class by main().
    store = None
    options = None
    rules = Rules()
    gate = Gate()
    log = RequestLog()

    def log_message(self, format, *args):
        if self.options.verbose:
            super().log_message(format, *args)

    # -- replies -----------------------------------------------------------------------------

    def send_bytes(self, status, body, content_type="application/json", headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value).encode())

    # -- request plumbing --------------------------------------------------------------------

    def route_path(self):
        return urllib.parse.urlsplit(self.path).path

    def content_length(self):
        try:
            return max(0, int(self.headers.get("Content-Length", "0")))
        except ValueError:
            return 0

    def discard_body(self):
        self.body_read = True
        remaining = self.content_length()
        while remaining > 0:
            data = self.rfile.read(min(remaining, 1 << 16))
            if not data:
                break
            remaining -= len(data)

    def read_json(self):
        length = self.content_length()
        if length > JSON_BODY_LIMIT:
            self.discard_body()
            raise ServiceError(413, "Request body too large")
        self.body_read = True
        raw = self.rfile.read(length) if length else b""
        try:
            value = json.loads(raw.decode("utf-8")) if raw else None
        except (UnicodeDecodeError, json.JSONDecodeError):
            value = None
        self.logged["json"] = value
        self.logged["json_keys"] = list(value) if isinstance(value, dict) else None
        return value

    def credentials(self):
        body = self.read_json()
        if not isinstance(body, dict):
            raise ServiceError(400, "Invalid request body")
        email, password = body.get("email"), body.get("password")
        if not isinstance(email, str) or not isinstance(password, str) or not email or not password:
            raise ServiceError(400, "E-mail and password are required")
        return email, password

    def handle_expect_100(self):
        # Refuses an oversized upload before the client sends its body.
        if self.route_path() == "/api/upload" and self.content_length() > self.options.max_upload:
            self.close_connection = True
            self.send_json(413, {"error": "File too large"})
            return False
        return super().handle_expect_100()

    def dispatch(self):
        path = self.route_path()
        self.logged = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items() if k.lower() != "x-api-key"},
            "api_key_sent": "X-API-Key" in self.headers,
        }
        self.body_read = False
        if path.startswith("/_admin/"):
            if not self.options.admin:
                self.discard_body()
                return self.send_json(404, {"error": "Not found"})
            return self.admin(path)
        self.log.add(self.logged)
        rule = self.rules.take(self.command, path)
        if rule and self.misbehave(rule):
            return None
        self.refuse_posters = self.options.refuse_posters or bool(
            rule and rule["mode"] == "reject_poster"
        )
        try:
            answer = self.route(path)
        except ServiceError as error:
            if not self.body_read:
                self.discard_body()
            answer = error.status, error.body
        except OSError as error:
            print(f"internal error: {error}", file=sys.stderr, flush=True)
            self.close_connection = True
            answer = 500, {"error": "Internal server error"}
        if answer is None:
            return None  # a file or page, already sent
        status, value = answer
        if rule and rule["mode"] == "array" and isinstance(value, dict) and status < 300:
            value = self.array_form(path, value)
        if value is None:
            return self.send_bytes(status, b"")
        return self.send_json(status, value)

    def misbehave(self, rule):
        """Applies a rule that replaces the service's answer; False when the request goes on."""
        mode = rule["mode"]
        if mode == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return True
        if mode == "stall":
            STOPPING.wait(rule.get("seconds", 3600))
            self.close_connection = True
            return True
        if mode == "hold":
            self.gate.wait()
            return STOPPING.is_set()
        if mode == "stall_body":
            self.discard_body()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"used":')
            self.wfile.flush()
            STOPPING.wait(rule.get("seconds", 3600))
            self.close_connection = True
            return True
        if mode == "reply":
            if self.headers.get("Content-Type", "").startswith("application/json"):
                self.read_json()  # logged, like the requests the service answers itself
            else:
                self.discard_body()
            if "body_b64" in rule:
                body = base64.b64decode(rule["body_b64"])
            else:
                body = rule.get("body", "").encode("utf-8")
            body *= rule.get("repeat", 1)
            content_type = rule.get("content_type", "application/json")
            self.send_bytes(rule.get("status", 200), body, content_type, rule.get("headers"))
            return True
        return False

    def array_form(self, path, value):
        if path in ("/api/login", "/api/register"):
            return as_array(value, ("api_key", "email"))
        if path == "/api/upload":
            return as_array(value, ("mp4", "gif", "used", "limit"))
        if path == "/api/quota":
            return as_array(value, ("used", "limit"))
        if path.startswith("/api/upload/"):
            return as_array(value, ("success", "used", "limit"))
        if path == "/api/uploads":
            fields = ("id", "url", "page_url", "file_type", "size", "created_at", "thumb_url")
            entries = [as_array(entry, fields) for entry in value["uploads"]]
            return [entries, value["used"], value["limit"]]
        return value

    # -- the protocol ------------------------------------------------------------------------

    def public_base(self):
        if self.options.public_url:
            return self.options.public_url.rstrip("/")
        return "http://" + self.headers.get("Host", f"127.0.0.1:{self.server.server_port}")

    def entry_json(self, entry):
        base = self.public_base()
        return {
            "id": entry["id"],
            "url": f"{base}/files/{entry['file']}",
            "page_url": f"{base}/v/{entry['id']}",
            "file_type": entry["file_type"],
            "size": entry["size"],
            "created_at": entry["created_at"],
            "thumb_url": f"{base}/files/{entry['thumb']}" if entry["thumb"] else None,
        }

    def route(self, path):
        method = self.command
        api_key = self.headers.get("X-API-Key")
        if method == "POST" and path == "/api/register":
            return 200, self.store.register(*self.credentials())
        if method == "POST" and path == "/api/login":
            return 200, self.store.login(*self.credentials())
        if method == "GET" and path.startswith("/files/"):
            return self.serve_file(path[len("/files/") :])
        if method == "GET" and path.startswith("/v/"):
            return self.serve_page(path[len("/v/") :])
        if not path.startswith("/api/"):
            self.discard_body()
            raise ServiceError(404, "Not found")
        if method == "POST" and path == "/api/upload":
            if self.content_length() > self.options.max_upload:
                self.discard_body()
                raise ServiceError(413, "File too large")
            account = self.store.account_for(api_key)
            return self.upload(account)
        if method == "DELETE" and path == "/api/account":
            account = self.store.account_for(api_key)
            body = self.read_json()
            password = body.get("password") if isinstance(body, dict) else None
            if not isinstance(password, str) or not password:
                raise ServiceError(400, "Password is required")
            self.store.delete_account(account, password)
            return 200, {"success": True}
        self.discard_body()
        account = self.store.account_for(api_key)
        if method == "GET" and path == "/api/uploads":
            entries, quota = self.store.list(account)
            return 200, {"uploads": [self.entry_json(e) for e in entries], **quota}
        if method == "GET" and path == "/api/quota":
            return 200, self.store.quota(account)
        if method == "DELETE" and path.startswith("/api/upload/"):
            segment = path[len("/api/upload/") :]
            if "/" in segment:
                raise ServiceError(404, "Not found")
            quota = self.store.delete_upload(account, urllib.parse.unquote(segment))
            return 200, {"success": True, **quota}
        raise ServiceError(404, "Not found")

    def upload(self, account):
        content_type = self.headers.get("Content-Type", "")
        boundary = header_params(content_type).get("boundary")
        if not content_type.lower().startswith("multipart/form-data") or not boundary:
            self.discard_body()
            raise ServiceError(400, "Expected a multipart form")
        self.body_read = True
        reader = MultipartReader(
            self.rfile, self.content_length(), boundary.encode(), self.store.incoming_dir
        )
        try:
            parts = reader.parts()
        except ServiceError:
            self.close_connection = True
            raise
        try:
            self.logged["parts"] = [
                {k: part[k] for k in ("name", "filename", "content_type", "size", "sha256")}
                for part in parts
            ]
            return self.store_parts(account, parts)
        finally:
            for part in parts:
                if os.path.exists(part["path"]):
                    os.unlink(part["path"])

    def store_parts(self, account, parts):
        by_name = {}
        # Like a form handler with a fixed list of file fields: anything else is refused.
        accepted = ("mp4", "gif") if self.refuse_posters else UPLOAD_FIELDS
        for part in parts:
            if part["name"] not in accepted or part["name"] in by_name or part["filename"] is None:
                raise ServiceError(
                    400, "Unexpected field", code="LIMIT_UNEXPECTED_FILE", field=part["name"]
                )
            by_name[part["name"]] = part
        media = [by_name[name] for name in ("mp4", "gif") if name in by_name]
        if not media:
            raise ServiceError(400, "No file uploaded")
        created, quota = self.store.add_upload(account, media, by_name.get("thumb"))
        links = {entry["field"]: self.entry_json(entry)["url"] for entry in created}
        return 200, {"mp4": links.get("mp4", links.get("gif")), "gif": links.get("gif"), **quota}

    def serve_file(self, name):
        if "/" in name or not self.store.has_file(name):
            raise ServiceError(404, "Not found")
        path = os.path.join(self.store.files_dir, name)
        extension = name.rsplit(".", 1)[-1]
        try:
            size = os.path.getsize(path)
            media = open(path, "rb")
        except OSError:
            raise ServiceError(404, "Not found")
        with media:
            # Web views seek in videos with byte ranges; one range "bytes=FIRST-[LAST]" is served.
            wanted = byte_range(self.headers.get("Range", ""), size)
            if wanted == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            first, last = wanted or (0, size - 1)
            self.send_response(206 if wanted else 200)
            self.send_header("Content-Type", MEDIA_TYPES.get(extension, "application/octet-stream"))
            self.send_header("Accept-Ranges", "bytes")
            if wanted:
                self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            self.send_header("Content-Length", str(last - first + 1))
            self.end_headers()
            media.seek(first)
            remaining = last - first + 1
            while remaining > 0:
                chunk = media.read(min(remaining, 1 << 16))
                if not chunk:
                    break
                self.wfile.write(chunk)
                remaining -= len(chunk)
        return None

    def serve_page(self, upload_id):
        entry = self.store.entry(urllib.parse.unquote(upload_id))
        if entry is None:
            raise ServiceError(404, "Not found")
        media = html.escape(self.entry_json(entry)["url"], quote=True)
        if entry["file_type"] == "mp4":
            element = f'<video src="{media}" controls autoplay loop></video>'
        else:
            element = f'<img src="{media}" alt="">'
        title = html.escape(entry["filename"] or entry["id"])
        page = f"<!doctype html><meta charset=utf-8><title>{title}</title>{element}\n"
        self.send_bytes(200, page.encode(), "text/html; charset=utf-8")
        return None

    # -- test administration -----------------------------------------------------------------

    def admin(self, path):
        method = self.command
        if path == "/_admin/rules" and method == "POST":
            rule = self.read_json()
            if not isinstance(rule, dict) or "mode" not in rule:
                return self.send_json(400, {"error": "A rule needs a mode"})
            self.rules.add(rule)
            return self.send_json(200, {"rules": len(self.rules.rules)})
        if path == "/_admin/rules" and method == "DELETE":
            self.discard_body()
            self.rules.clear()
            return self.send_json(200, {"rules": 0})
        if path == "/_admin/release" and method == "POST":
            self.discard_body()
            self.gate.open()
            return self.send_json(200, {})
        if path == "/_admin/requests" and method == "GET":
            return self.send_json(200, self.log.all())
        if path == "/_admin/requests" and method == "DELETE":
            self.discard_body()
            self.log.clear()
            return self.send_json(200, {})
        self.discard_body()
        return self.send_json(404, {"error": "Not found"})

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_DELETE = do_PUT = do_HEAD = lambda self: self.dispatch()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data-dir", required=True, help="where accounts and uploads are kept")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--public-url", help="base of the returned links (default: the Host)")
    parser.add_argument("--max-upload", type=int, default=512 << 20, help="bytes per upload")
    parser.add_argument("--quota", type=int, default=2 << 30, help="bytes per account")
    parser.add_argument("--pbkdf2-iterations", type=int, default=200_000)
    parser.add_argument("--refuse-posters", action="store_true", help="refuse the thumb part")
    parser.add_argument("--admin", action="store_true", help="enable /_admin/ for tests")
    parser.add_argument("--verbose", action="store_true", help="log each request")
    options = parser.parse_args()

    Handler.store = Store(options.data_dir, options.quota, options.pbkdf2_iterations)
    Handler.options = options
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True

    # Every change is on disk once it is answered, so stopping needs no more than ending the loop.
    def stop(signum, frame):
        STOPPING.set()
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"listening on http://127.0.0.1:{server.server_port}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
