#!/usr/bin/env python3
"""Local stand-in for the Quorvane web service, for tests and local runs.

HTTPS on loopback with a certificate made at start-up. Speaks the nine
operations of the desktop API, keeps demos, steps and screenshots on disk,
serves the sign-in, demo, screenshot and dashboard pages, records every raw
request, and answers scripted statuses when a test asks it to (see README.md).

Python 3.11 standard library only; the certificates come from the openssl tool.
"""

from __future__ import annotations

import argparse
import base64
import collections
import email.parser
import email.policy
import hashlib
import html
import http.server
import json
import logging
import os
import re
import secrets
import shutil
import signal
import socket
import ssl
import stat
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid
from pathlib import Path

LOG = logging.getLogger("testservice")

MAX_BODY = 1 << 30              # largest request body accepted
MAX_RECORDED_BODY = 64 << 20    # bodies above this are recorded cut short
MAX_RECORDED_REQUESTS = 1000    # oldest records are dropped beyond this
MAX_PENDING_CHALLENGES = 1000
MAX_FORM_BODY = 64 << 10
MAX_SCRIPT_DELAY_MS = 600_000

ID_PATTERN = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")
CLIENT_ID_PATTERN = re.compile(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")
BOUNDARY_PATTERN = re.compile(r"multipart/form-data; boundary=([A-Za-z0-9_]{18}[0-9]{20})")
INTEGER_PATTERN = re.compile(r"-?(0|[1-9][0-9]*)")
# How the desktop writes a floating-point click position: "12.0", "-3.25", "1e-05".
DECIMAL_PATTERN = re.compile(r"-?[0-9]+\.[0-9]+(e[-+]?[0-9]+)?|-?[0-9](\.[0-9]+)?e[-+]?[0-9]+")
JSON_STRING_TOKEN = re.compile(r'"(?:[^"\\\x00-\x1f]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*"')
JSON_NUMBER_TOKEN = re.compile(r"-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?")
JSON_CONTENT_TYPE = "application/json; charset=utf-8"


class BadRequest(Exception):
    """The request breaks the wire format; answered with an error status."""

    def __init__(self, message: str, status: int = 400):
        super().__init__(message)
        self.status = status


# --------------------------------------------------------------------------
# The operations and what each one must look like on the wire

class Operation:
    def __init__(self, name, method, path, kind, fields=(), parts=()):
        self.name = name
        self.method = method
        self.path = path
        self.kind = kind        # "json", "multipart" or "get"
        self.fields = fields    # json: (key, type, fixed value or None)
        self.parts = parts      # multipart: (name, type, file name or None)


OPERATIONS = [
    Operation("startSession", "POST", "/extension/start", "json", fields=(
        ("demoSource", "text", "MacOS"), ("domainName", "text", None), ("domainURL", "text", "Desktop"),
        ("shared", "bool", None), ("userId", "text", None), ("workspaceId", "text", None))),
    Operation("imageStep", "POST", "/extension/image", "multipart", parts=(
        ("userId", "text", None), ("demoId", "text", None), ("workspaceId", "text", None),
        ("file", "image/jpeg", "someFile.jpeg"), ("mouseX", "decimal", None), ("mouseY", "decimal", None),
        ("width", "integer", None), ("height", "integer", None), ("stepNumber", "integer", None),
        ("applyZoom", "bool", None), ("elementContent", "text", None), ("elementHTML", "text", None))),
    Operation("videoStep", "POST", "/extension/video", "multipart", parts=(
        ("userId", "text", None), ("demoId", "text", None), ("workspaceId", "text", None),
        ("file", "video/mp4", "someVideo.mp4"), ("innerWidth", "integer", None),
        ("innerHeight", "integer", None), ("stepNumber", "integer", None))),
    Operation("stopRecording", "POST", "/extension/stop", "json", fields=(
        ("demoId", "text", None), ("stepNumber", "integer", None), ("workspaceId", "text", None))),
    Operation("cancelRecording", "POST", "/extension/cancel", "json", fields=(
        ("demoId", "text", None), ("workspaceId", "text", None))),
    Operation("getSettings", "GET", "/extension/settings", "get"),
    Operation("uploadScreenshot", "POST", "/image/upload", "multipart", parts=(
        ("userId", "text", None), ("workspaceId", "text", None), ("file", "image/jpeg", "someFile.jpeg"),
        ("destinationType", "text", None))),
    Operation("createChallenge", "GET", "/api/sidecar/auth/pkce-challenge/generate", "get"),
    Operation("authCheck", "POST", "/api/sidecar/auth/grant", "json", fields=(
        ("clientId", "text", None), ("codeVerifier", "text", None))),
]
OPERATIONS_BY_PATH = {op.path: op for op in OPERATIONS}
OPERATION_NAMES = {op.name for op in OPERATIONS}


def header_values(headers, name):
    return [value for key, value in headers if key.lower() == name.lower()]


def single_header(headers, name):
    values = header_values(headers, name)
    if len(values) > 1:
        raise BadRequest(f'header "{name}" given {len(values)} times')
    return values[0] if values else None


def check_common_headers(op, headers, http_version):
    if http_version != "HTTP/1.1":
        raise BadRequest(f"expected HTTP/1.1, got {http_version}")
    accept = single_header(headers, "Accept")
    if accept != "application/json":
        raise BadRequest(f'"Accept" must be "application/json", got {accept!r}')
    for forbidden in ("Authorization", "Cookie", "Expect"):
        if header_values(headers, forbidden):
            raise BadRequest(f'"{forbidden}" is never sent by the desktop client')
    content_type = single_header(headers, "Content-Type")
    content_length = single_header(headers, "Content-Length")
    transfer_encoding = single_header(headers, "Transfer-Encoding")
    if op.kind == "get":
        if content_type is not None or content_length is not None or transfer_encoding is not None:
            raise BadRequest(f"{op.name} carries no body, no Content-Type and no Content-Length")
        return None
    if op.kind == "json":
        if content_type != JSON_CONTENT_TYPE:
            raise BadRequest(f'"Content-Type" must be "{JSON_CONTENT_TYPE}", got {content_type!r}')
        if content_length is None or transfer_encoding is not None:
            raise BadRequest("a JSON body is sent with its Content-Length, not chunked")
        return None
    match = BOUNDARY_PATTERN.fullmatch(content_type or "")
    if not match:
        raise BadRequest('"Content-Type" must be "multipart/form-data; boundary=" and a 38-character '
                         f"boundary (18 prefix characters, 20 digits), got {content_type!r}")
    return match.group(1)


def read_pretty_json(raw: bytes, fields) -> dict:
    """Reads a flat object written as the desktop writes it: keys sorted, one
    member per line indented by two spaces, " : " between key and value,
    "/" escaped, no line feed after the closing brace."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise BadRequest(f"body is not UTF-8: {error}") from None
    if not text.startswith("{\n"):
        raise BadRequest('JSON body must start with "{" and a line feed')
    pos = 2
    members = []
    while True:
        if not text.startswith("  ", pos):
            raise BadRequest(f"member at offset {pos} is not indented by two spaces")
        pos += 2
        key_match = JSON_STRING_TOKEN.match(text, pos)
        if not key_match:
            raise BadRequest(f"expected a key at offset {pos}")
        key = json.loads(key_match.group(0))
        pos = key_match.end()
        if not text.startswith(" : ", pos):
            raise BadRequest(f'expected " : " after key {key!r}')
        pos += 3
        if text.startswith('"', pos):
            value_match = JSON_STRING_TOKEN.match(text, pos)
            if not value_match:
                raise BadRequest(f"bad string value for {key!r}")
            token = value_match.group(0)
            check_string_token(key, token)
        elif text.startswith("true", pos) or text.startswith("false", pos):
            token = "true" if text.startswith("true", pos) else "false"
        else:
            value_match = JSON_NUMBER_TOKEN.match(text, pos)
            if not value_match:
                raise BadRequest(f"bad value for {key!r} (null is never written)")
            token = value_match.group(0)
        pos += len(token)
        members.append((key, token))
        if text.startswith(",\n", pos):
            pos += 2
            continue
        if text[pos:] == "\n}":
            break
        raise BadRequest(f'expected "," and a line feed, or a line feed and "}}" at offset {pos}')
    keys = [key for key, _ in members]
    if keys != sorted(keys) or len(set(keys)) != len(keys):
        raise BadRequest(f"keys must be sorted and unique, got {keys}")
    expected = sorted(name for name, _, _ in fields)
    if keys != expected:
        raise BadRequest(f"expected exactly the keys {expected}, got {keys}")
    values = {}
    for (name, kind, fixed), (_, token) in zip(sorted(fields), members):
        value = json.loads(token)
        if kind == "text" and not isinstance(value, str):
            raise BadRequest(f'"{name}" must be a string')
        if kind == "bool" and not isinstance(value, bool):
            raise BadRequest(f'"{name}" must be true or false')
        if kind == "integer" and not INTEGER_PATTERN.fullmatch(token):
            raise BadRequest(f'"{name}" must be a whole number written without a fraction, got {token}')
        if fixed is not None and value != fixed:
            raise BadRequest(f'"{name}" must be {fixed!r}, got {value!r}')
        values[name] = int(value) if kind == "integer" else value
    return values


def check_string_token(key, token):
    inner = token[1:-1]
    index = 0
    while index < len(inner):
        char = inner[index]
        if char == "/":
            raise BadRequest(f'"/" must be written as "\\/" (in {key!r})')
        if char == "\\":
            escape = inner[index + 1]
            if escape == "u":
                code = int(inner[index + 2:index + 6], 16)
                if code >= 0x20:
                    raise BadRequest(f"only control characters are written as \\u escapes (in {key!r})")
                index += 6
                continue
            index += 2
            continue
        index += 1


def read_multipart(raw: bytes, boundary: str, op: Operation) -> dict:
    """Checks the exact framing, then reads the parts with the standard
    library's MIME parser and insists that both readings agree."""
    framed = frame_multipart(raw, boundary.encode("ascii"))
    parser = email.parser.BytesParser(policy=email.policy.HTTP)
    message = parser.parsebytes(b"Content-Type: multipart/form-data; boundary=" + boundary.encode("ascii") +
                                b"\r\n\r\n" + raw)
    if not message.is_multipart() or message.defects:
        raise BadRequest(f"MIME parser rejected the body: {message.defects}")
    parsed = []
    for part in message.iter_parts():
        if part.defects:
            raise BadRequest(f"MIME parser found defects in a part: {part.defects}")
        payload = part.get_payload(decode=True)
        parsed.append((part.get_content_disposition(), part.get_param("name", header="content-disposition"),
                       part.get_filename(), part.get_content_type(), payload if payload is not None else b""))
    if len(parsed) != len(framed):
        raise BadRequest(f"MIME parser found {len(parsed)} parts, the framing {len(framed)} "
                         "(does a part contain the boundary?)")
    names = [name for _, name, _, _, _ in parsed]
    expected_names = [name for name, _, _ in op.parts]
    if names != expected_names:
        raise BadRequest(f"expected the parts {expected_names} in this order, got {names}")
    values = {}
    for (disposition, name, filename, content_type, payload), frame, (_, kind, file_name) in zip(
            parsed, framed, op.parts):
        if disposition != "form-data":
            raise BadRequest(f'part "{name}" is not form-data')
        if payload != frame["body"]:
            raise BadRequest(f'part "{name}": MIME parser and framing disagree on its bytes')
        expected_type = kind if file_name else "text/plain"
        if frame["content-type"] != expected_type:
            raise BadRequest(f'part "{name}" must have content type "{expected_type}", got {frame["content-type"]!r}')
        if filename != file_name:
            raise BadRequest(f'part "{name}" must have file name {file_name!r}, got {filename!r}')
        disposition_value = (f'form-data; filename="{file_name}"; name="{name}"' if file_name
                             else f'form-data; name="{name}"')
        if frame["content-disposition"] != disposition_value:
            raise BadRequest(f'part "{name}": disposition must be {disposition_value!r}, '
                             f'got {frame["content-disposition"]!r}')
        if file_name:
            values[name] = payload
            continue
        try:
            text = payload.decode("utf-8")
        except UnicodeDecodeError:
            raise BadRequest(f'part "{name}" is not valid UTF-8') from None
        if kind == "integer" and not INTEGER_PATTERN.fullmatch(text):
            raise BadRequest(f'part "{name}" must be a decimal integer, got {text!r}')
        if kind == "decimal" and not DECIMAL_PATTERN.fullmatch(text):
            raise BadRequest(f'part "{name}" must be a floating-point number such as "12.0", got {text!r}')
        if kind == "bool" and text not in ("true", "false"):
            raise BadRequest(f'part "{name}" must be "true" or "false", got {text!r}')
        values[name] = int(text) if kind == "integer" else (text == "true" if kind == "bool" else text)
    return values


def frame_multipart(raw: bytes, boundary: bytes) -> list:
    delimiter = b"--" + boundary
    closing = b"\r\n" + delimiter + b"--\r\n\r\n"
    if not raw.startswith(delimiter + b"\r\n"):
        raise BadRequest('multipart body must start with "--", the boundary and CRLF')
    if not raw.endswith(closing):
        raise BadRequest('multipart body must end with CRLF, "--", the boundary, "--", CRLF and CRLF')
    header_pattern = re.compile(rb"content-disposition: ([^\r\n]*)\r\ncontent-length: (0|[1-9][0-9]*)\r\n"
                                rb"content-type: ([^\r\n]*)\r\n\r\n")
    pos = len(delimiter) + 2
    frames = []
    while True:
        match = header_pattern.match(raw, pos)
        if not match:
            snippet = raw[pos:pos + 120]
            raise BadRequest("part headers must be exactly content-disposition, content-length, content-type "
                             f"in lower case and in this order, got {snippet!r}")
        length = int(match.group(2))
        start = match.end()
        body = raw[start:start + length]
        if len(body) != length:
            raise BadRequest("a part is shorter than its content-length")
        frames.append({"content-disposition": match.group(1).decode("latin-1"),
                       "content-type": match.group(3).decode("latin-1"), "body": body})
        pos = start + length
        if raw[pos:] == closing:
            return frames
        if not raw.startswith(b"\r\n" + delimiter + b"\r\n", pos):
            raise BadRequest("a part's bytes must be followed by CRLF, \"--\" and the boundary "
                             "(content-length does not match the part?)")
        pos += len(delimiter) + 4


def percent_encode(text: str) -> str:
    return urllib.parse.quote(text, safe="-._~")


def read_settings_query(raw_query):
    if raw_query is None:
        raise BadRequest("getSettings needs the query items userId and workspaceId")
    items = raw_query.split("&")
    names = [item.partition("=")[0] for item in items]
    if names != ["userId", "workspaceId"] or any("=" not in item for item in items):
        raise BadRequest(f"query must be exactly userId=...&workspaceId=..., got {raw_query!r}")
    values = {}
    for item in items:
        name, _, encoded = item.partition("=")
        try:
            value = urllib.parse.unquote(encoded, errors="strict")
        except UnicodeDecodeError:
            raise BadRequest(f"{name} is not percent-encoded UTF-8") from None
        if percent_encode(value) != encoded:
            raise BadRequest(f"{name} must be written {percent_encode(value)!r}, got {encoded!r} (every byte "
                             'other than letters, digits and "-._~" percent-encoded, upper-case hex)')
        if not value:
            raise BadRequest(f"{name} is empty")
        values[name] = value
    return values


def sniff_image_type(data: bytes) -> str:
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "image/png"
    if data.startswith(b"\xff\xd8\xff"):
        return "image/jpeg"
    return "application/octet-stream"


def new_id() -> str:
    return str(uuid.uuid4())


def pkce_pair():
    verifier = secrets.token_urlsafe(48)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).rstrip(b"=")
    return verifier, challenge.decode("ascii")


# --------------------------------------------------------------------------
# State: demos, screenshots, settings and users on disk; challenges, scripts
# and recorded requests in memory

def write_json_atomically(path: Path, value):
    temporary = path.with_name(path.name + ".tmp")
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1, sort_keys=True)
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)


class Store:
    def __init__(self, data_dir: Path):
        self.data_dir = data_dir
        self.lock = threading.RLock()
        self.requests = collections.deque(maxlen=MAX_RECORDED_REQUESTS)
        self.request_counter = 0
        self.scripts = {}
        # While set, the service is "down": every request outside the
        # control API loses its connection without an answer.
        self.outage = False
        self.outage_from = None
        self.challenges = collections.OrderedDict()
        self.demos = {}
        self.screenshots = {}
        self.settings = {}
        self.users = {}
        self.update_feed = dict(DEFAULT_UPDATE_FEED)
        self.load()

    # -- disk
    @property
    def demos_dir(self):
        return self.data_dir / "demos"

    @property
    def screenshots_dir(self):
        return self.data_dir / "screenshots"

    def load(self):
        for folder in (self.demos_dir, self.screenshots_dir):
            folder.mkdir(mode=0o700, exist_ok=True)
        for target, folder, meta_name in ((self.demos, self.demos_dir, "demo.json"),
                                          (self.screenshots, self.screenshots_dir, "screenshot.json")):
            for entry in folder.iterdir():
                if not ID_PATTERN.fullmatch(entry.name) or entry.is_symlink() or not entry.is_dir():
                    continue
                try:
                    record = json.loads((entry / meta_name).read_text(encoding="utf-8"))
                    if record.get("id") == entry.name:
                        target[entry.name] = record
                except (OSError, ValueError):
                    LOG.warning("skipping unreadable %s", entry)
        for name, attribute in (("settings.json", "settings"), ("users.json", "users")):
            try:
                setattr(self, attribute, json.loads((self.data_dir / name).read_text(encoding="utf-8")))
            except FileNotFoundError:
                pass
            except (OSError, ValueError):
                LOG.warning("skipping unreadable %s", name)

    def save_demo(self, demo):
        write_json_atomically(self.demos_dir / demo["id"] / "demo.json", demo)

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.scripts.clear()
            self.outage = False
            self.outage_from = None
            self.challenges.clear()
            self.demos.clear()
            self.screenshots.clear()
            self.settings = {}
            self.users = {}
            self.update_feed = dict(DEFAULT_UPDATE_FEED)
            for folder in (self.demos_dir, self.screenshots_dir):
                shutil.rmtree(folder, ignore_errors=True)
                folder.mkdir(mode=0o700)
            for name in ("settings.json", "users.json"):
                (self.data_dir / name).unlink(missing_ok=True)

    # -- recording
    def record(self, entry):
        with self.lock:
            self.request_counter += 1
            entry["id"] = self.request_counter
            self.requests.append(entry)

    def recorded(self):
        with self.lock:
            return list(self.requests)

    # -- scripts
    def add_script(self, script):
        with self.lock:
            self.scripts.setdefault(script["operation"], collections.deque()).append(script)

    def take_script(self, operation):
        with self.lock:
            queue = self.scripts.get(operation)
            if not queue:
                return None
            script = queue[0]
            script["times"] -= 1
            if script["times"] <= 0:
                queue.popleft()
            return dict(script)

    # -- demos
    def start_demo(self, fields):
        demo = dict(fields, id=new_id(), status="recording", finalStepNumber=None,
                    createdAt=time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), steps=[])
        with self.lock:
            (self.demos_dir / demo["id"]).mkdir(mode=0o700)
            self.demos[demo["id"]] = demo
            self.save_demo(demo)
        return demo

    def find_demo(self, demo_id, workspace_id):
        demo = self.demos.get(demo_id)
        if demo is None:
            raise BadRequest("no such demo", status=404)
        if demo["workspaceId"] != workspace_id:
            raise BadRequest("the demo belongs to another workspace", status=403)
        return demo

    def add_step(self, kind, values):
        data = values.pop("file")
        with self.lock:
            demo = self.find_demo(values["demoId"], values["workspaceId"])
            if demo["status"] == "cancelled":
                raise BadRequest("the demo was cancelled", status=410)
            step_number = values.pop("stepNumber")
            file_name = f"step-{step_number}-{secrets.token_hex(4)}.bin"
            content_type = sniff_image_type(data) if kind == "image" else "video/mp4"
            (self.demos_dir / demo["id"] / file_name).write_bytes(data)
            step = {"kind": kind, "stepNumber": step_number, "file": file_name,
                    "contentType": content_type, "size": len(data),
                    "fields": {k: v for k, v in values.items() if k not in ("demoId", "workspaceId")}}
            # Steps are keyed by their number: a step sent again (the app
            # tries once more when an answer was lost) replaces, never adds.
            for old in [s for s in demo["steps"] if s["stepNumber"] == step_number]:
                (self.demos_dir / demo["id"] / old["file"]).unlink(missing_ok=True)
            demo["steps"] = [s for s in demo["steps"] if s["stepNumber"] != step_number]
            demo["steps"].append(step)
            demo["steps"].sort(key=lambda s: s["stepNumber"])
            self.save_demo(demo)

    def finish_demo(self, values, cancelled):
        with self.lock:
            demo = self.find_demo(values["demoId"], values["workspaceId"])
            if demo["status"] != "recording":
                raise BadRequest(f"the demo is already {demo['status']}", status=409)
            if cancelled:
                for step in demo["steps"]:
                    (self.demos_dir / demo["id"] / step["file"]).unlink(missing_ok=True)
                demo["steps"] = []
                demo["status"] = "cancelled"
            else:
                demo["status"] = "stopped"
                demo["finalStepNumber"] = values["stepNumber"]
            self.save_demo(demo)

    # -- screenshots
    def add_screenshot(self, values):
        data = values["file"]
        record = {"id": new_id(), "userId": values["userId"], "workspaceId": values["workspaceId"],
                  "destinationType": values["destinationType"], "contentType": sniff_image_type(data),
                  "size": len(data), "createdAt": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())}
        folder = self.screenshots_dir / record["id"]
        with self.lock:
            folder.mkdir(mode=0o700)
            (folder / "image.bin").write_bytes(data)
            write_json_atomically(folder / "screenshot.json", record)
            self.screenshots[record["id"]] = record
        return record

    # -- settings
    def settings_for(self, workspace_id):
        with self.lock:
            if workspace_id not in self.settings:
                self.settings[workspace_id] = {"workspaceId": workspace_id, "sharedWithWorkspace": True,
                                               "recordVideo": True, "autoZoom": False}
                write_json_atomically(self.data_dir / "settings.json", self.settings)
            return dict(self.settings[workspace_id])

    # -- sign-in
    def new_challenge(self):
        verifier, challenge = pkce_pair()
        with self.lock:
            self.challenges[challenge] = {"codeChallenge": challenge, "verifier": verifier, "status": "pending",
                                          "flow": None, "clientId": None, "profile": None}
            while len(self.challenges) > MAX_PENDING_CHALLENGES:
                self.challenges.popitem(last=False)
        return verifier, challenge

    def grant(self, challenge, flow, name, email, client_id=None):
        with self.lock:
            record = self.challenges.get(challenge)
            if record is None:
                raise BadRequest("unknown or expired sign-in request", status=404)
            if record["status"] == "granted":
                return record["profile"]
            key = email.strip().lower()
            user = self.users.get(key)
            if user is None:
                user = {"userId": new_id(), "workspaceId": new_id(), "email": email.strip(), "name": name}
                self.users[key] = user
            user["name"] = name
            write_json_atomically(self.data_dir / "users.json", self.users)
            record.update(status="granted", flow=flow, clientId=client_id,
                          profile={"userId": user["userId"], "name": user["name"],
                                   "workspaceId": user["workspaceId"], "email": user["email"]})
            return record["profile"]

    def check_grant(self, client_id, verifier):
        """Returns (status, answer) for a grant poll."""
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("utf-8")).digest()).rstrip(b"=")
        with self.lock:
            record = self.challenges.get(challenge.decode("ascii"))
            if record is None or not secrets.compare_digest(record["verifier"], verifier):
                return 400, {"error": "invalid_grant"}
            if record["status"] != "granted":
                return 400, {"error": "authorization_pending"}
            if record["clientId"] is not None and record["clientId"] != client_id:
                return 400, {"error": "invalid_client"}
            return 200, {"data": dict(record["profile"])}

    def snapshot(self):
        with self.lock:
            return {
                "demos": json.loads(json.dumps(list(self.demos.values()))),
                "screenshots": json.loads(json.dumps(list(self.screenshots.values()))),
                "grants": [{k: v for k, v in record.items() if k != "verifier"}
                           for record in self.challenges.values()],
                "settings": json.loads(json.dumps(self.settings)),
            }


# --------------------------------------------------------------------------
# Pages

PAGE_STYLE = ("body{font-family:sans-serif;max-width:60em;margin:2em auto;padding:0 1em;color:#222}"
              "img,video{max-width:100%;border:1px solid #ccc}li{margin:.4em 0}"
              "label{display:block;margin:.6em 0}input{font-size:1em;padding:.3em}"
              ".step{margin:1.5em 0}.error{color:#a00}")


def page(title, body_html):
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{PAGE_STYLE}</style></head>"
            f"<body><h1>{html.escape(title)}</h1>{body_html}</body></html>\n").encode("utf-8")


def e(value) -> str:
    return html.escape(str(value), quote=True)


def login_page(flow, query, message=None):
    challenge = query.get("code_challenge", "")
    client_id = query.get("client_id", "")
    redirect_after = query.get("redirect_after", "")
    carried = {key: query[key] for key in ("redirect_after", "client_id", "code_challenge") if key in query}
    other = "signup" if flow == "login" else "login"
    title = "Sign in to Quorvane" if flow == "login" else "Sign up for Quorvane"
    error = f'<p class="error">{e(message)}</p>' if message else ""
    form = (f'{error}<form method="post" action="/{flow}">'
            f'<input type="hidden" name="code_challenge" value="{e(challenge)}">'
            f'<input type="hidden" name="client_id" value="{e(client_id)}">'
            f'<input type="hidden" name="redirect_after" value="{e(redirect_after)}">'
            '<label>Name <input name="name" required maxlength="200" autocomplete="name"></label>'
            '<label>E-mail <input name="email" type="email" required maxlength="200" autocomplete="email">'
            f'</label><button type="submit">{"Sign in" if flow == "login" else "Sign up"}</button></form>'
            f'<p><a href="/{other}?{e(urllib.parse.urlencode(carried))}">'
            f'{"Sign up instead" if flow == "login" else "Sign in instead"}</a></p>')
    return page(title, form)


def dashboard_page(state):
    demos = sorted(state["demos"], key=lambda d: d.get("createdAt", ""), reverse=True)
    shots = sorted(state["screenshots"], key=lambda s: s.get("createdAt", ""), reverse=True)
    demo_items = "".join(
        f'<li><a href="/demo/{e(d["id"])}">{e(d.get("domainName", ""))}</a> · {e(d["status"])} · '
        f'{len(d["steps"])} steps · {e(d.get("createdAt", ""))}</li>' for d in demos) or "<li>none yet</li>"
    shot_items = "".join(
        f'<li><a href="/image/{e(s["id"])}">{e(s["id"])}</a> · {e(s.get("createdAt", ""))}</li>'
        for s in shots) or "<li>none yet</li>"
    return page("Quorvane local service", f"<h2>Demos</h2><ul>{demo_items}</ul>"
                                          f"<h2>Screenshots</h2><ul>{shot_items}</ul>")


def demo_page(demo):
    parts = [f"<p>{e(demo.get('domainName', ''))} · status: {e(demo['status'])}"]
    if demo["status"] == "stopped":
        parts.append(f" · final step: {e(demo['finalStepNumber'])}")
    parts.append("</p>")
    for step in demo["steps"]:
        source = f"/demo/{e(demo['id'])}/steps/{e(step['file'])}"
        parts.append(f'<div class="step"><h2>Step {e(step["stepNumber"])}</h2>')
        if step["kind"] == "image":
            fields = step["fields"]
            parts.append(f'<p>{e(fields.get("elementContent", ""))}: {e(fields.get("elementHTML", ""))} '
                         f'at ({e(fields.get("mouseX", ""))}, {e(fields.get("mouseY", ""))})</p>'
                         f'<img src="{source}" alt="step {e(step["stepNumber"])}">')
        else:
            parts.append(f'<video controls preload="metadata" src="{source}"></video>')
        parts.append("</div>")
    if not demo["steps"]:
        parts.append("<p>No steps.</p>")
    parts.append('<p><a href="/">All demos</a></p>')
    return page("Demo", "".join(parts))


def screenshot_page(record):
    return page("Screenshot", f'<p><img src="/image/{e(record["id"])}/file" alt="screenshot"></p>'
                              f'<p>{e(record.get("createdAt", ""))}</p><p><a href="/">All screenshots</a></p>')


# --------------------------------------------------------------------------
# HTTP

# What the release feed offers until a test says otherwise: the app's own version.
DEFAULT_UPDATE_FEED = {"version": "1.0.0", "notes": ""}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvaneLocalService/1.0"
    timeout = 120
    store: Store = None  # set on the subclass made by make_server

    def setup(self):
        self.request.settimeout(self.timeout)
        self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):
        LOG.info("%s %s", self.address_string(), format % args)

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    # -- reading
    def read_body(self):
        """Returns (body, chunked). Raises BadRequest on a broken body."""
        transfer_encoding = self.headers.get("Transfer-Encoding")
        if transfer_encoding is not None:
            if transfer_encoding.strip().lower() != "chunked" or self.headers.get("Content-Length") is not None:
                raise BadRequest("only chunked transfer coding without Content-Length is understood")
            return self.read_chunked(), True
        length_text = self.headers.get("Content-Length")
        if length_text is None:
            return b"", False
        if not length_text.isdigit() or int(length_text) > MAX_BODY:
            raise BadRequest(f"bad Content-Length {length_text!r}")
        length = int(length_text)
        body = self.rfile.read(length)
        if len(body) != length:
            raise BadRequest("body shorter than its Content-Length")
        return body, False

    def read_chunked(self):
        chunks = []
        total = 0
        while True:
            line = self.rfile.readline(1026)
            if not line.endswith(b"\r\n"):
                raise BadRequest("broken chunk size line")
            size_text = line[:-2].split(b";", 1)[0].strip()
            if not size_text or not re.fullmatch(rb"[0-9A-Fa-f]{1,16}", size_text):
                raise BadRequest(f"bad chunk size {size_text!r}")
            size = int(size_text, 16)
            if size == 0:
                break
            total += size
            if total > MAX_BODY:
                raise BadRequest("body too large", status=413)
            chunk = self.rfile.read(size)
            if len(chunk) != size or self.rfile.read(2) != b"\r\n":
                raise BadRequest("chunk shorter than its size or not followed by CRLF")
            chunks.append(chunk)
        while True:  # trailer fields, ignored
            line = self.rfile.readline(65537)
            if line in (b"\r\n", b"\n"):
                break
            if not line:
                raise BadRequest("body ended inside the trailer")
        return b"".join(chunks)

    # -- answering
    def answer(self, status, body=b"", content_type=None, headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
            content_type = content_type or "application/json"
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer_page(self, status, body):
        self.answer(status, body, "text/html; charset=utf-8", headers=(
            ("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'; form-action 'self'"),
            ("X-Content-Type-Options", "nosniff"), ("Cache-Control", "no-store")))

    def answer_error(self, status, message):
        self.answer(status, {"status": "error", "error": message})

    # -- routing
    def dispatch(self):
        path, separator, query = self.path.partition("?")
        raw_query = query if separator else None
        headers = list(self.headers.items())
        try:
            body, chunked = self.read_body()
        except BadRequest as error:
            self.close_connection = True
            self.record(path, raw_query, headers, b"", False, error=str(error))
            self.answer_error(error.status, str(error))
            return
        except (OSError, ValueError) as error:
            self.close_connection = True
            LOG.info("reading the body failed: %s", error)
            return
        if path.startswith("/__control/"):
            self.control(path, body)
            return
        with self.store.lock:
            armed = OPERATIONS_BY_PATH.get(path)
            if self.store.outage_from is not None and armed is not None and armed.name == self.store.outage_from:
                self.store.outage = True
                self.store.outage_from = None
        if self.store.outage:
            # No HTTP answer at all: the connection is reset (a linger of 0
            # makes the close send RST), as a service that went away would.
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        self.record(path, raw_query, headers, body, chunked)
        op = OPERATIONS_BY_PATH.get(path)
        try:
            if op is not None:
                if self.command != op.method:
                    self.answer(405, {"status": "error", "error": f"{path} takes {op.method}"},
                                headers=(("Allow", op.method),))
                    return
                self.operation(op, raw_query, headers, body)
            else:
                self.pages(path, raw_query, body)
        except BadRequest as error:
            if op is not None and op.name == "authCheck" and error.status == 400:
                error.status = 422  # 400 is the answer "not granted yet"; a broken request must differ
            self.answer_error(error.status, str(error))

    def record(self, path, raw_query, headers, body, chunked, error=None):
        op = OPERATIONS_BY_PATH.get(path)
        self.store.record({
            "method": self.command, "path": path, "query": raw_query, "target": self.path,
            "httpVersion": self.request_version, "headers": [[k, v] for k, v in headers],
            "body": base64.b64encode(body[:MAX_RECORDED_BODY]).decode("ascii"),
            "bodyLength": len(body), "bodyTruncated": len(body) > MAX_RECORDED_BODY, "chunked": chunked,
            "operation": op.name if op is not None else None, "error": error, "time": time.time()})

    def operation(self, op, raw_query, headers, body):
        boundary = check_common_headers(op, headers, self.request_version)
        if op.kind == "json":
            values = read_pretty_json(body, op.fields)
        elif op.kind == "multipart":
            values = read_multipart(body, boundary, op)
        else:
            if op.name == "getSettings":
                values = read_settings_query(raw_query)
            elif raw_query is not None:
                raise BadRequest(f"{op.name} takes no query")
            else:
                values = {}
        script = self.store.take_script(op.name)
        if script is not None:
            time.sleep(script["delayMs"] / 1000.0)
            self.answer(script["status"], script["body"].encode("utf-8"), script["contentType"],
                        headers=script["headers"])
            return
        getattr(self, "op_" + op.name)(values)

    # -- the nine operations
    def op_startSession(self, values):
        for key in ("userId", "workspaceId"):
            if not values[key]:
                raise BadRequest(f'"{key}" is empty')
        demo = self.store.start_demo(values)
        self.answer(201, {"status": "success", "data": {"demo": {"id": demo["id"], "status": demo["status"]}}})

    def op_imageStep(self, values):
        if not values["file"]:
            raise BadRequest("the image is empty")
        self.store.add_step("image", values)
        self.answer(200, {"status": "success"})

    def op_videoStep(self, values):
        self.store.add_step("video", values)
        self.answer(200, {"status": "success"})

    def op_stopRecording(self, values):
        self.store.finish_demo(values, cancelled=False)
        self.answer(200, {"status": "success"})

    def op_cancelRecording(self, values):
        self.store.finish_demo(values, cancelled=True)
        self.answer(200, {"status": "success"})

    def op_getSettings(self, values):
        settings = self.store.settings_for(values["workspaceId"])
        self.answer(200, {"status": "success", "data": {"settings": settings}})

    def op_uploadScreenshot(self, values):
        if not values["file"]:
            raise BadRequest("the image is empty")
        if values["destinationType"] != "screenshots":
            raise BadRequest('"destinationType" must be "screenshots"')
        record = self.store.add_screenshot(values)
        self.answer(200, {"status": "success", "data": {"screenshotId": record["id"]}})

    def op_createChallenge(self, values):
        verifier, challenge = self.store.new_challenge()
        self.answer(200, {"data": {"codeVerifier": verifier, "codeChallenge": challenge}})

    def op_authCheck(self, values):
        if not CLIENT_ID_PATTERN.fullmatch(values["clientId"]):
            raise BadRequest('"clientId" must be an upper-case UUID text', status=422)
        status, answer = self.store.check_grant(values["clientId"], values["codeVerifier"])
        self.answer(status, answer)

    # -- pages
    def pages(self, path, raw_query, body):
        query = dict(urllib.parse.parse_qsl(raw_query or "", keep_blank_values=True))
        segments = path.split("/")[1:]
        if self.command not in ("GET", "HEAD") and not (self.command == "POST" and path in ("/login", "/signup")):
            raise BadRequest("method not allowed", status=405)
        if path == "/":
            self.answer_page(200, dashboard_page(self.store.snapshot()))
        elif path in ("/login", "/signup"):
            self.login(path[1:], query, body)
        elif path == "/updates/feed.json":
            self.update_feed()
        elif path == "/download":
            with self.store.lock:
                version = self.store.update_feed["version"]
            self.answer_page(200, page("Download Quorvane", f"<p>Quorvane {e(version)} for Linux.</p>"))
        elif len(segments) in (2, 4) and segments[0] == "demo":
            demo = self.lookup(self.store.demos, segments[1])
            if len(segments) == 2:
                self.answer_page(200, demo_page(demo))
            elif segments[2] == "steps":
                # The file is named by the service and found in the demo's record, never taken from the address.
                step = next((s for s in demo["steps"] if s["file"] == segments[3]), None)
                if step is None:
                    raise BadRequest("not found", status=404)
                self.serve_file(self.store.demos_dir / demo["id"] / step["file"], step["contentType"])
            else:
                raise BadRequest("not found", status=404)
        elif len(segments) in (2, 3) and segments[0] == "image":
            record = self.lookup(self.store.screenshots, segments[1])
            if len(segments) == 2:
                self.answer_page(200, screenshot_page(record))
            elif segments[2] == "file":
                self.serve_file(self.store.screenshots_dir / record["id"] / "image.bin", record["contentType"])
            else:
                raise BadRequest("not found", status=404)
        else:
            raise BadRequest("not found", status=404)

    def update_feed(self):
        # The release feed the app's update check reads; the download page is on this service.
        with self.store.lock:
            feed = dict(self.store.update_feed)
        host = self.headers.get("Host") or f"127.0.0.1:{self.server.server_address[1]}"
        self.answer(200, {"version": feed["version"], "downloadPage": f"https://{host}/download",
                          "notes": feed["notes"]})

    def lookup(self, table, identifier):
        # Only identifiers this service made, in their exact form, get near the file system.
        if not ID_PATTERN.fullmatch(identifier):
            raise BadRequest("not found", status=404)
        with self.store.lock:
            record = table.get(identifier)
            if record is None:
                raise BadRequest("not found", status=404)
            return json.loads(json.dumps(record))

    def serve_file(self, path: Path, content_type):
        try:
            data = path.read_bytes()
        except OSError:
            raise BadRequest("not found", status=404) from None
        headers = [("X-Content-Type-Options", "nosniff"), ("Cache-Control", "no-store"), ("Accept-Ranges", "bytes")]
        # One byte range, so that browsers can seek in a video step.
        wanted = re.fullmatch(r"bytes=([0-9]*)-([0-9]*)", self.headers.get("Range", "").strip())
        if wanted and (wanted.group(1) or wanted.group(2)):
            first, last = wanted.groups()
            if first:
                start, end = int(first), min(int(last) if last else len(data) - 1, len(data) - 1)
            else:
                start, end = max(len(data) - int(last), 0), len(data) - 1
            if start > end:
                self.answer(416, b"", None, headers=[("Content-Range", f"bytes */{len(data)}")])
                return
            headers.append(("Content-Range", f"bytes {start}-{end}/{len(data)}"))
            self.answer(206, data[start:end + 1], content_type, headers=headers)
            return
        self.answer(200, data, content_type, headers=headers)

    def login(self, flow, query, body):
        if self.command == "POST":
            content_type = (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()
            if content_type != "application/x-www-form-urlencoded" or len(body) > MAX_FORM_BODY:
                raise BadRequest("expected a form")
            try:
                query = dict(urllib.parse.parse_qsl(body.decode("utf-8"), keep_blank_values=True,
                                                    errors="strict"))
            except (UnicodeDecodeError, ValueError):
                raise BadRequest("the form is not UTF-8") from None
        challenge = query.get("code_challenge", "")
        client_id = query.get("client_id", "")
        with self.store.lock:
            record = self.store.challenges.get(challenge)
            status = record["status"] if record else None
        if status is None:
            self.answer_page(400, login_page(flow, query, "This sign-in request is unknown or has expired. "
                                                          "Start the sign-in again from the app."))
            return
        if not CLIENT_ID_PATTERN.fullmatch(client_id):
            self.answer_page(400, login_page(flow, query, "The app's client identifier is missing or malformed."))
            return
        if status == "granted":
            self.answer_page(200, page("Signed in", "<p>You are signed in. You can go back to the app.</p>"))
            return
        if self.command != "POST":
            self.answer_page(200, login_page(flow, query))
            return
        name = query.get("name", "").strip()
        email = query.get("email", "").strip()
        if not name or not email or "@" not in email or len(name) > 200 or len(email) > 200 \
                or any(c.isspace() for c in email):
            self.answer_page(400, login_page(flow, query, "Enter your name and a valid e-mail address."))
            return
        profile = self.store.grant(challenge, flow, name, email, client_id)
        self.answer_page(200, page("Signed in", f"<p>Welcome, {e(profile['name'])}. "
                                                f"You can go back to the app.</p>"))

    # -- control API for tests
    def control(self, path, body):
        try:
            if path == "/__control/requests" and self.command == "GET":
                self.answer(200, self.store.recorded())
            elif path == "/__control/state" and self.command == "GET":
                self.answer(200, self.store.snapshot())
            elif path == "/__control/reset" and self.command == "POST":
                self.store.reset()
                self.answer(200, {"status": "ok"})
            elif path == "/__control/outage" and self.command == "POST":
                request = parse_control_json(body)
                if not isinstance(request.get("down"), bool):
                    raise BadRequest('expected {"down": true or false}')
                starts_with = request.get("from")
                if starts_with is not None and (not request["down"] or starts_with not in OPERATION_NAMES):
                    raise BadRequest('"from" takes an operation name, with "down": true')
                with self.store.lock:
                    if starts_with is not None:
                        self.store.outage_from = starts_with
                    else:
                        self.store.outage = request["down"]
                        self.store.outage_from = None
                self.answer(200, {"status": "ok"})
            elif path == "/__control/script" and self.command == "POST":
                self.store.add_script(parse_script(body))
                self.answer(200, {"status": "ok"})
            elif path == "/__control/update" and self.command == "POST":
                request = parse_control_json(body)
                if not isinstance(request.get("version"), str) or not isinstance(request.get("notes", ""), str):
                    raise BadRequest('expected {"version": text, "notes": text}')
                with self.store.lock:
                    self.store.update_feed = {"version": request["version"], "notes": request.get("notes", "")}
                self.answer(200, {"status": "ok"})
            elif path == "/__control/grant" and self.command == "POST":
                request = parse_control_json(body)
                flow = request.get("flow", "login")
                if flow not in ("login", "signup") or not isinstance(request.get("challenge"), str):
                    raise BadRequest('expected {"challenge": text, "flow": "login" or "signup"}')
                profile = self.store.grant(request["challenge"], flow, str(request.get("name", "Test User")),
                                           str(request.get("email", "test.user@example.com")),
                                           request.get("clientId"))
                self.answer(200, profile)
            else:
                raise BadRequest("unknown control request", status=404)
        except BadRequest as error:
            self.answer_error(error.status, str(error))


def parse_control_json(body):
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise BadRequest("body is not JSON") from None
    if not isinstance(value, dict):
        raise BadRequest("body must be a JSON object")
    return value


def parse_script(body):
    request = parse_control_json(body)
    operation = request.get("operation")
    if operation not in OPERATION_NAMES:
        raise BadRequest(f"unknown operation {operation!r}; one of {sorted(OPERATION_NAMES)}")
    status = request.get("status")
    if not isinstance(status, int) or isinstance(status, bool) or not 200 <= status <= 599:
        raise BadRequest('"status" must be an integer from 200 to 599')
    content_type = request.get("contentType", "application/json")
    if content_type is not None and (not isinstance(content_type, str) or "\n" in content_type
                                     or "\r" in content_type):
        raise BadRequest('"contentType" must be text or null')
    text = request.get("body", "")
    delay = request.get("delayMs", 0)
    times = request.get("times", 1)
    headers = request.get("headers", {})
    if not isinstance(text, str):
        raise BadRequest('"body" must be text')
    if not isinstance(delay, int) or not 0 <= delay <= MAX_SCRIPT_DELAY_MS:
        raise BadRequest(f'"delayMs" must be an integer from 0 to {MAX_SCRIPT_DELAY_MS}')
    if not isinstance(times, int) or times < 1:
        raise BadRequest('"times" must be a positive integer')
    if not isinstance(headers, dict) or not all(
            isinstance(k, str) and isinstance(v, str) and re.fullmatch(r"[A-Za-z0-9-]+", k)
            and "\r" not in v and "\n" not in v for k, v in headers.items()):
        raise BadRequest('"headers" must map header names to single-line texts')
    return {"operation": operation, "status": status, "contentType": content_type, "body": text,
            "delayMs": delay, "times": times, "headers": sorted(headers.items())}


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        LOG.info("connection from %s ended: %s", client_address, sys.exc_info()[1])


# --------------------------------------------------------------------------
# Certificates

def private_dir(path: Path):
    """Makes (or checks) a folder that only this user can enter."""
    try:
        path.mkdir(mode=0o700)
    except FileExistsError:
        pass
    info = path.lstat()
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
        raise SystemExit(f"{path} is not a folder of this user")
    os.chmod(path, 0o700)


def openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"openssl {args[0]} failed: {result.stderr.strip()}")
    return result.stdout


def make_certificates(tls_dir: Path):
    """A private CA (kept and reused while valid; its key never leaves this
    folder) and a fresh server certificate for 127.0.0.1 and localhost."""
    old_umask = os.umask(0o077)
    try:
        ca_key, ca_cert = tls_dir / "ca.key", tls_dir / "ca.pem"
        reuse = ca_key.is_file() and ca_cert.is_file() and subprocess.run(
            ["openssl", "x509", "-checkend", "86400", "-noout", "-in", str(ca_cert)],
            capture_output=True).returncode == 0
        for attempt in ("reuse", "fresh") if reuse else ("fresh",):
            if attempt == "fresh":
                openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", "ca.key", "-out", "ca.pem", "-days", "365", "-sha256",
                        "-subj", "/CN=Quorvane local test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=tls_dir)
            try:
                openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", "server.key", "-out", "server.pem", "-days", "30", "-sha256",
                        "-subj", "/CN=localhost", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-set_serial", "0x" + secrets.token_hex(16),
                        "-addext", "basicConstraints=critical,CA:FALSE",
                        "-addext", "keyUsage=critical,digitalSignature",
                        "-addext", "extendedKeyUsage=serverAuth",
                        "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", cwd=tls_dir)
                break
            except SystemExit:
                if attempt == "fresh":
                    raise
                LOG.warning("the kept CA could not sign; making a new one")
        return ca_cert.resolve(), tls_dir / "server.pem", tls_dir / "server.key"
    finally:
        os.umask(old_umask)


# --------------------------------------------------------------------------

def make_server(host, port, data_dir: Path):
    private_dir(data_dir)
    handler = type("BoundHandler", (Handler,), {"store": None})
    server = Server((host, port), handler)  # bind first: a second instance must not touch the files
    try:
        tls_dir = data_dir / "tls"
        private_dir(tls_dir)
        ca_cert, cert, key = make_certificates(tls_dir)
        handler.store = Store(data_dir)
    except BaseException:
        server.server_close()
        raise
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["http/1.1"])
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server, ca_cert


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in for the Quorvane service.")
    parser.add_argument("--host", default="127.0.0.1", choices=["127.0.0.1", "localhost"])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--data", required=True, type=Path, help="folder for the data and the certificates")
    parser.add_argument("--stop-on-stdin-close", action="store_true",
                        help="stop when standard input closes (the starting process ended)")
    args = parser.parse_args(argv)
    data_dir = args.data.absolute()
    data_dir.parent.mkdir(parents=True, exist_ok=True)
    private_dir(data_dir)
    logging.basicConfig(filename=str(data_dir / "server.log"), level=logging.INFO,
                        format="%(asctime)s %(threadName)s %(message)s")
    os.chmod(data_dir / "server.log", 0o600)
    try:
        server, ca_cert = make_server("127.0.0.1" if args.host == "localhost" else args.host, args.port, data_dir)
    except OSError as error:
        print(f"cannot listen on {args.host}:{args.port}: {error}", file=sys.stderr)
        return 1

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.stop_on_stdin_close:
        def watch_stdin():
            try:
                while os.read(0, 4096):
                    pass
            except OSError:
                pass
            stop()
        threading.Thread(target=watch_stdin, daemon=True).start()
    LOG.info("listening on %s:%s", *server.server_address[:2])
    print(f"READY port={server.server_address[1]} ca={ca_cert}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
