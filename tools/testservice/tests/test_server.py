"""Tests of the local test service, spoken to with hand-built raw requests."""

import base64
import hashlib
import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from pathlib import Path

SERVER = Path(__file__).resolve().parent.parent / "server.py"
BOUNDARY = b"QuorvaneBoundary__12345678901234567890"
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) + b"\r\n--not-a-boundary\r\n"
CLIENT_ID = "0F3C2A55-7B1E-4D5A-9C61-2E8B7D4A1F90"


def part(name, value, content_type=b"text/plain", filename=None):
    disposition = b"form-data; " + (b'filename="' + filename + b'"; ' if filename else b"") + \
        b'name="' + name + b'"'
    return (b"content-disposition: " + disposition + b"\r\ncontent-length: " + str(len(value)).encode() +
            b"\r\ncontent-type: " + content_type + b"\r\n\r\n" + value)


def multipart(parts, boundary=BOUNDARY):
    delimiter = b"--" + boundary
    return delimiter + b"\r\n" + (b"\r\n" + delimiter + b"\r\n").join(parts) + b"\r\n" + delimiter + b"--\r\n\r\n"


def chunked(body, size=1000):
    out = b""
    for start in range(0, len(body), size):
        piece = body[start:start + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def image_step_parts(demo_id, step=b"3", image=PNG, workspace=b"w1"):
    return [part(b"userId", b"u1"), part(b"demoId", demo_id), part(b"workspaceId", workspace),
            part(b"file", image, b"image/jpeg", b"someFile.jpeg"), part(b"mouseX", b"12.0"),
            part(b"mouseY", b"7.5"), part(b"width", b"640"), part(b"height", b"480"),
            part(b"stepNumber", step), part(b"applyZoom", b"false"), part(b"elementContent", b"AXButton"),
            part(b"elementHTML", "Sav\u00e9 <b>".encode())]


START_BODY = (b'{\n  "demoSource" : "MacOS",\n  "domainName" : "Web \\/ <Browser>",\n  "domainURL" : "Desktop",\n'
              b'  "shared" : true,\n  "userId" : "u1",\n  "workspaceId" : "w1"\n}')


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.data = Path(cls.tmp.name) / "data"
        cls.process = subprocess.Popen([sys.executable, str(SERVER), "--port", "0", "--data", str(cls.data),
                                        "--stop-on-stdin-close"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = cls.process.stdout.readline().decode()
        match = re.fullmatch(r"READY port=(\d+) ca=(/.+)\n", line)
        if not match:
            cls.process.kill()
            raise RuntimeError(f"server did not start: {line!r}")
        cls.port = int(match.group(1))
        cls.context_ca = match.group(2)
        cls.context = ssl.create_default_context(cafile=cls.context_ca)

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(10)
        cls.process.stdin.close()
        cls.process.stdout.close()
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.request("POST", "/__control/reset")[0], 200)

    # -- talking to it
    def send(self, raw):
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as plain:
            with self.context.wrap_socket(plain, server_hostname="127.0.0.1") as tls:
                tls.sendall(raw)
                response = http.client.HTTPResponse(tls)
                response.begin()
                return response.status, response.getheader("Content-Type"), response.read()

    def request(self, method, target, body=b"", headers=()):
        head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n".encode()
        for name, value in headers:
            head += f"{name}: {value}\r\n".encode()
        if body:
            head += b"Content-Length: %d\r\n" % len(body)
        return self.send(head + b"\r\n" + body)

    def api_json(self, path, body):
        return self.send(b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                         b"Content-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\n\r\n" % len(body)
                         + body)

    def api_multipart(self, path, body, use_chunks=True, boundary=BOUNDARY):
        head = (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n")
        if use_chunks:
            return self.send(head + b"Transfer-Encoding: chunked\r\n\r\n" + chunked(body))
        return self.send(head + b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def api_get(self, target):
        return self.send(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n\r\n")

    def state(self):
        return json.loads(self.request("GET", "/__control/state")[2])

    def start_demo(self):
        status, content_type, body = self.api_json(b"/extension/start", START_BODY)
        self.assertEqual((status, content_type), (201, "application/json"), body)
        return json.loads(body)["data"]["demo"]["id"]

    # -- the operations
    def test_demo_lifecycle_keeps_steps_and_shows_them(self):
        demo_id = self.start_demo()
        self.assertEqual(self.api_multipart(b"/extension/image", multipart(image_step_parts(demo_id.encode())))[0],
                         200)
        video = [part(b"userId", b"u1"), part(b"demoId", demo_id.encode()), part(b"workspaceId", b"w1"),
                 part(b"file", b"\x00\x00\x00\x18ftypmp42", b"video/mp4", b"someVideo.mp4"),
                 part(b"innerWidth", b"1280"), part(b"innerHeight", b"720"), part(b"stepNumber", b"2")]
        self.assertEqual(self.api_multipart(b"/extension/video", multipart(video), use_chunks=False)[0], 200)
        stop = b'{\n  "demoId" : "%s",\n  "stepNumber" : 12,\n  "workspaceId" : "w1"\n}' % demo_id.encode()
        self.assertEqual(self.api_json(b"/extension/stop", stop)[0], 200)
        self.assertEqual(self.api_json(b"/extension/stop", stop)[0], 409)

        demo = self.state()["demos"][0]
        self.assertEqual((demo["status"], demo["finalStepNumber"], demo["domainName"]),
                         ("stopped", 12, "Web / <Browser>"))
        self.assertEqual([(s["kind"], s["stepNumber"]) for s in demo["steps"]], [("video", 2), ("image", 3)])
        self.assertEqual(demo["steps"][1]["fields"]["elementHTML"], "Sav\u00e9 <b>")

        status, content_type, page = self.request("GET", f"/demo/{demo_id}")
        self.assertEqual((status, content_type), (200, "text/html; charset=utf-8"))
        video_file, image_file = (f"/demo/{demo_id}/steps/{s['file']}" for s in demo["steps"])
        self.assertRegex(page.decode(), rf'(?s)<video[^>]*src="{video_file}".*<img src="{image_file}"')
        self.assertIn("final step: 12", page.decode())
        self.assertIn("Sav\u00e9 &lt;b&gt;", page.decode())
        self.assertEqual(self.request("GET", image_file), (200, "image/png", PNG))
        self.assertEqual(self.request("GET", video_file)[1], "video/mp4")
        self.assertEqual(self.request("GET", video_file, headers=[("Range", "bytes=4-7")]),
                         (206, "video/mp4", b"ftyp"))
        dashboard = self.request("GET", "/")[2].decode()
        self.assertIn("Web / &lt;Browser&gt;", dashboard)
        self.assertNotIn("<Browser>", dashboard)

    def test_a_step_sent_again_replaces_the_one_with_its_number(self):
        demo_id = self.start_demo()
        for _ in range(2):
            self.assertEqual(self.api_multipart(b"/extension/image", multipart(image_step_parts(demo_id.encode())))[0],
                             200)
        demo = self.state()["demos"][0]
        self.assertEqual([s["stepNumber"] for s in demo["steps"]], [3])
        self.assertEqual(len(list((self.data / "demos" / demo_id).glob("step-*"))), 1)

    def test_an_outage_resets_every_api_connection_until_it_ends(self):
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": true}')[0], 200)
        with self.assertRaises((ConnectionError, http.client.HTTPException, ssl.SSLError, OSError)):
            self.api_json(b"/extension/start", START_BODY)
        self.assertEqual(self.state()["demos"], [])
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": "yes"}')[0], 400)
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": false}')[0], 200)
        self.start_demo()

    def test_an_outage_from_an_operation_begins_with_its_first_request(self):
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": true, "from": "nope"}')[0], 400)
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": true, "from": "startSession"}')[0], 200)
        self.assertEqual(self.api_json(b"/extension/stop", b"{}")[0], 400)  # still answered
        with self.assertRaises((ConnectionError, http.client.HTTPException, ssl.SSLError, OSError)):
            self.api_json(b"/extension/start", START_BODY)
        with self.assertRaises((ConnectionError, http.client.HTTPException, ssl.SSLError, OSError)):
            self.api_json(b"/extension/stop", b"{}")
        self.assertEqual(self.state()["demos"], [])
        self.assertEqual(self.request("POST", "/__control/outage", b'{"down": false}')[0], 200)
        self.start_demo()

    def test_cancel_discards_the_demo(self):
        demo_id = self.start_demo()
        self.api_multipart(b"/extension/image", multipart(image_step_parts(demo_id.encode())))
        cancel = b'{\n  "demoId" : "%s",\n  "workspaceId" : "w1"\n}' % demo_id.encode()
        self.assertEqual(self.api_json(b"/extension/cancel", cancel)[0], 200)
        demo = self.state()["demos"][0]
        self.assertEqual((demo["status"], demo["steps"]), ("cancelled", []))
        self.assertEqual(self.api_multipart(b"/extension/image", multipart(image_step_parts(demo_id.encode())))[0],
                         410)

    def test_screenshot_upload_and_page(self):
        body = multipart([part(b"userId", b"u1"), part(b"workspaceId", b"w1"),
                          part(b"file", PNG, b"image/jpeg", b"someFile.jpeg"), part(b"destinationType", b"screenshots")])
        status, _, answer = self.api_multipart(b"/image/upload", body)
        self.assertEqual(status, 200, answer)
        shot_id = json.loads(answer)["data"]["screenshotId"]
        self.assertIn(f'src="/image/{shot_id}/file"', self.request("GET", f"/image/{shot_id}")[2].decode())
        self.assertEqual(self.request("GET", f"/image/{shot_id}/file"), (200, "image/png", PNG))

    def test_update_feed_follows_the_control_request_and_resets(self):
        status, content_type, body = self.request("GET", "/updates/feed.json")
        self.assertEqual((status, content_type), (200, "application/json"), body)
        self.assertEqual(json.loads(body), {"version": "1.0.0", "downloadPage": "https://127.0.0.1/download",
                                            "notes": ""})
        update = json.dumps({"version": "1.2.0", "notes": "Faster uploads."}).encode()
        self.assertEqual(self.request("POST", "/__control/update", update)[0], 200)
        self.assertEqual(json.loads(self.request("GET", "/updates/feed.json")[2])["version"], "1.2.0")
        self.assertIn("Quorvane 1.2.0", self.request("GET", "/download")[2].decode())
        self.assertEqual(self.request("POST", "/__control/update", b'{"notes": 1}')[0], 400)
        self.request("POST", "/__control/reset")
        self.assertEqual(json.loads(self.request("GET", "/updates/feed.json")[2])["version"], "1.0.0")

    def test_settings_per_workspace_with_encoded_query(self):
        status, _, body = self.api_get(b"/extension/settings?userId=a%20b%2Bc%2F%C3%A9-._~&workspaceId=w%202")
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["data"]["settings"]["workspaceId"], "w 2")
        self.assertEqual(list(self.state()["settings"]), ["w 2"])

    def test_sign_in_grant_answers_400_until_the_form_is_sent(self):
        status, _, body = self.api_get(b"/api/sidecar/auth/pkce-challenge/generate")
        pair = json.loads(body)["data"]
        digest = base64.urlsafe_b64encode(hashlib.sha256(pair["codeVerifier"].encode()).digest()).rstrip(b"=")
        self.assertEqual((status, pair["codeChallenge"]), (200, digest.decode()))
        grant = b'{\n  "clientId" : "%s",\n  "codeVerifier" : "%s"\n}' % (CLIENT_ID.encode(),
                                                                         pair["codeVerifier"].encode())
        status, _, body = self.api_json(b"/api/sidecar/auth/grant", grant)
        self.assertEqual((status, json.loads(body)), (400, {"error": "authorization_pending"}))

        query = urllib.parse.urlencode({"redirect_after": "connected", "client_id": CLIENT_ID,
                                        "code_challenge": pair["codeChallenge"]})
        status, _, page = self.request("GET", f"/signup?{query}")
        self.assertEqual(status, 200)
        self.assertIn('<form method="post" action="/signup">', page.decode())
        form = urllib.parse.urlencode({"code_challenge": pair["codeChallenge"], "client_id": CLIENT_ID,
                                       "redirect_after": "connected", "name": "Ada <L>",
                                       "email": "ada@example.com"}).encode()
        status, _, page = self.request("POST", "/signup", form,
                                       [("Content-Type", "application/x-www-form-urlencoded")])
        self.assertEqual(status, 200)
        self.assertIn("Ada &lt;L&gt;", page.decode())

        status, _, body = self.api_json(b"/api/sidecar/auth/grant", grant)
        profile = json.loads(body)["data"]
        self.assertEqual(status, 200)
        self.assertEqual((profile["name"], profile["email"]), ("Ada <L>", "ada@example.com"))
        self.assertTrue(profile["userId"] and profile["workspaceId"])
        self.assertEqual(self.state()["grants"][0]["flow"], "signup")

    def test_control_grant_and_unknown_verifier(self):
        pair = json.loads(self.api_get(b"/api/sidecar/auth/pkce-challenge/generate")[2])["data"]
        body = json.dumps({"challenge": pair["codeChallenge"], "flow": "login"}).encode()
        self.assertEqual(self.request("POST", "/__control/grant", body)[0], 200)
        grant = b'{\n  "clientId" : "%s",\n  "codeVerifier" : "%s"\n}'
        self.assertEqual(self.api_json(b"/api/sidecar/auth/grant",
                                       grant % (CLIENT_ID.encode(), pair["codeVerifier"].encode()))[0], 200)
        self.assertEqual(self.api_json(b"/api/sidecar/auth/grant", grant % (CLIENT_ID.encode(), b"nope"))[0], 400)

    # -- scripts and recording
    def test_scripted_answers_replace_the_next_calls_and_requests_are_recorded(self):
        script = {"operation": "imageStep", "status": 503, "contentType": None, "body": "busy", "times": 2}
        self.assertEqual(self.request("POST", "/__control/script", json.dumps(script).encode())[0], 200)
        body = multipart(image_step_parts(b"no-such-demo"))
        self.assertEqual(self.api_multipart(b"/extension/image", body), (503, None, b"busy"))
        self.assertEqual(self.api_multipart(b"/extension/image", body, use_chunks=False), (503, None, b"busy"))
        self.assertEqual(self.api_multipart(b"/extension/image", body)[0], 404)  # script used up

        records = json.loads(self.request("GET", "/__control/requests")[2])
        self.assertEqual([(r["operation"], r["chunked"]) for r in records],
                         [("imageStep", True), ("imageStep", False), ("imageStep", True)])
        self.assertTrue(all(base64.b64decode(r["body"]) == body for r in records))
        self.assertEqual(records[0]["headers"][2], ["Content-Type", "multipart/form-data; boundary=" +
                                                    BOUNDARY.decode()])

    # -- strictness
    def test_requests_that_break_the_wire_format_are_refused(self):
        demo = self.start_demo().encode()
        parts = image_step_parts(demo)
        compact = b'{"demoSource":"MacOS","domainName":"x","domainURL":"Desktop","shared":true,"userId":"u",' \
                  b'"workspaceId":"w"}'
        cases = [
            ("compact JSON", lambda: self.api_json(b"/extension/start", compact), 400),
            ("unescaped slash", lambda: self.api_json(b"/extension/start", START_BODY.replace(b"\\/", b"/")), 400),
            ("fraction", lambda: self.api_json(b"/extension/stop", b'{\n  "demoId" : "%s",\n  "stepNumber" : '
                                                                   b'12.0,\n  "workspaceId" : "w1"\n}' % demo), 400),
            ("final line feed", lambda: self.api_json(b"/extension/start", START_BODY + b"\n"), 400),
            ("part order", lambda: self.api_multipart(b"/extension/image", multipart([parts[1], parts[0]] + parts[2:])),
             400),
            ("capitalised part header", lambda: self.api_multipart(b"/extension/image", multipart(
                [parts[0].replace(b"content-length", b"Content-Length")] + parts[1:])), 400),
            ("wrong file name", lambda: self.api_multipart(b"/extension/image", multipart(
                parts[:3] + [part(b"file", PNG, b"image/jpeg", b"a.png")] + parts[4:])), 400),
            ("one closing CRLF", lambda: self.api_multipart(b"/extension/image", multipart(parts)[:-2]), 400),
            ("short boundary", lambda: self.api_multipart(b"/extension/image", multipart(parts, b"abc"),
                                                          boundary=b"abc"), 400),
            ("empty image", lambda: self.api_multipart(b"/extension/image", multipart(
                parts[:3] + [part(b"file", b"", b"image/jpeg", b"someFile.jpeg")] + parts[4:])), 400),
            ("plus in query", lambda: self.api_get(b"/extension/settings?userId=a+b&workspaceId=w"), 400),
            ("no Accept", lambda: self.send(b"GET /api/sidecar/auth/pkce-challenge/generate HTTP/1.1\r\n"
                                            b"Host: x\r\n\r\n"), 400),
            ("Expect header", lambda: self.send(b"GET /api/sidecar/auth/pkce-challenge/generate HTTP/1.1\r\n"
                                                b"Host: x\r\nAccept: application/json\r\nExpect: 100-continue\r\n\r\n"),
             400),
            ("malformed grant", lambda: self.api_json(b"/api/sidecar/auth/grant", b'{"clientId":"x"}'), 422),
            ("wrong method", lambda: self.api_get(b"/extension/start"), 405),
        ]
        for name, call, expected in cases:
            with self.subTest(name):
                status, content_type, body = call()
                self.assertEqual((status, content_type), (expected, "application/json"), body)
        self.assertEqual(self.state()["demos"][0]["steps"], [])

    def test_a_restart_keeps_the_data_and_the_ca(self):
        demo_id = self.start_demo()
        ca_before = Path(self.context_ca).read_bytes()
        process = subprocess.Popen([sys.executable, str(SERVER), "--port", "0", "--data", str(self.data)],
                                   stdout=subprocess.PIPE)
        try:
            line = process.stdout.readline().decode()
            self.assertEqual(line.split(" ca=")[1].strip(), self.context_ca)
            port = int(re.match(r"READY port=(\d+)", line).group(1))
            connection = http.client.HTTPSConnection("127.0.0.1", port, context=self.context, timeout=30)
            connection.request("GET", "/__control/state")
            self.assertEqual([d["id"] for d in json.loads(connection.getresponse().read())["demos"]], [demo_id])
            connection.close()
        finally:
            process.terminate()
            process.wait(10)
            process.stdout.close()
        self.assertEqual(Path(self.context_ca).read_bytes(), ca_before)

    def test_ids_from_addresses_never_reach_the_file_system(self):
        demo_id = self.start_demo()
        for target in ["/demo/..%2F..%2Ftls%2Fca.key", "/demo/../tls/ca.key", "/image/..%2Ftls/file",
                       f"/demo/{demo_id}/steps/..%2Fdemo.json", f"/demo/{demo_id}/steps/demo.json",
                       f"/demo/{demo_id}/steps/0", f"/demo/{demo_id}/../../tls",
                       f"/demo/{demo_id.upper()}", "/image/00000000-0000-0000-0000-000000000000/file"]:
            with self.subTest(target):
                status, _, body = self.request("GET", target)
                self.assertEqual(status, 404)
                self.assertNotIn(b"PRIVATE KEY", body)


if __name__ == "__main__":
    unittest.main()
