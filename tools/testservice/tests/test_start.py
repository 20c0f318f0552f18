"""The start hook that tools/run sources: it must never break a `set -euo pipefail` caller."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent.parent

CALLER = """
set -euo pipefail
pids=()
. tools/testservice/start
echo "after: ca=${QUORVANE_CA_FILE:-none} pids=${pids[*]:-}"
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class StartHookTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = Path(self.tmp.name) / "tree"
        (self.root / "tools" / "testservice").mkdir(parents=True)
        (self.root / "resources").mkdir()
        for name in ("start", "server.py"):
            shutil.copy2(HERE / name, self.root / "tools" / "testservice" / name)
        self.started = []

    def tearDown(self):
        for pid in self.started:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.tmp.cleanup()

    def run_caller(self, api_url):
        (self.root / "resources" / "Info.json").write_text(json.dumps({"API_URL": api_url}))
        env = dict(os.environ, XDG_STATE_HOME=str(Path(self.tmp.name) / "state"))
        env.pop("QUORVANE_CA_FILE", None)
        result = subprocess.run(["bash", "-c", CALLER], cwd=self.root, env=env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        last = result.stdout.strip().splitlines()[-1]
        pids = last.split("pids=")[1].split()
        self.started += [int(pid) for pid in pids]
        return last, result.stdout + result.stderr

    def test_starts_on_the_bundle_port_and_exports_the_ca(self):
        port = free_port()
        last, output = self.run_caller(f"127.0.0.1:{port}")
        ca = Path(self.tmp.name) / "state" / "quorvane-testservice" / "tls" / "ca.pem"
        self.assertEqual(last, f"after: ca={ca} pids={self.started[0]}")
        self.assertIn(f"https://127.0.0.1:{port}/", output)
        self.assertEqual(os.stat(ca.parent.parent).st_mode & 0o777, 0o700)
        # A second start (the app started again) finds its own service on the
        # port and uses it: the same CA, nothing new to stop, no warning.
        last, output = self.run_caller(f"127.0.0.1:{port}")
        self.assertEqual(last, f"after: ca={ca} pids=")
        self.assertNotIn("did not start", output)

    def test_a_port_held_by_something_else_warns_and_leaves_the_caller_running(self):
        # Our CA exists (a service of ours runs on another port), but what
        # holds this port answers no TLS: it takes each connection and drops it.
        self.run_caller(f"127.0.0.1:{free_port()}")
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()

            def drop_connections():
                while True:
                    try:
                        connection, _ = holder.accept()
                    except OSError:
                        return
                    connection.close()

            threading.Thread(target=drop_connections, daemon=True).start()
            last, output = self.run_caller(f"127.0.0.1:{holder.getsockname()[1]}")
            holder.shutdown(socket.SHUT_RDWR)
        self.assertEqual(last, "after: ca=none pids=")
        self.assertIn("did not start", output)

    def test_other_hosts_start_nothing(self):
        for api_url in ["api.example.com", "127.0.0.1:80/v1", "", "localhost:8443"]:
            with self.subTest(api_url):
                self.assertEqual(self.run_caller(api_url)[0], "after: ca=none pids=")


if __name__ == "__main__":
    unittest.main()
