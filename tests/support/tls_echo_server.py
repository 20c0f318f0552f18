#!/usr/bin/env python3
"""A small HTTPS server for transport tests.

Usage: tls_echo_server.py CERT KEY PORT_FILE

Answers every request on its own: /redirect with a 302, /not-http with a
line that is no HTTP answer at all, /endless with a 200 whose body of no
announced length goes on (up to 64 MiB) until the client hangs up, anything
else with
200 and a JSON echo of what arrived (method, path, header lines, whether the
body came chunked, and the body itself as Latin-1 text). Writes its port to
PORT_FILE once it listens.
"""
import http.server
import json
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b""):
                        pass
                    return body, True
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length), False

    def answer(self):
        body, chunked = self.read_body()
        if self.path.startswith("/not-http"):
            self.wfile.write(b"SSH-2.0-not-a-web-server\r\n")
            self.close_connection = True
            return
        if self.path.startswith("/endless"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b" " * 65536
            try:
                for _ in range(1024):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if self.path.startswith("/redirect"):
            payload = b"moved"
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1:%d/echo" % self.server.server_address[1])
        else:
            payload = json.dumps({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "chunked": chunked,
                "body": body.decode("latin-1"),
            }).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = answer
    do_POST = answer


def main():
    cert, key, port_file = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    import os
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
