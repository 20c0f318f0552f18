#!/usr/bin/env python3
"""Shows form.html in Chromium (an app window, accessibility forced on) for
the element-lookup tests.

The page logs where its controls are, in pixels of its viewport; this script
passes those lines on as "POINT <name> <x> <y> <window>" with the page's X
window, then "READY". Chromium is stopped with this script.
"""
import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile


def die_with_parent():
    # Chromium must not outlive the test that started it.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def main():
    page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "form.html")
    profile = tempfile.mkdtemp(prefix="quorvane-chromium-")
    browser = subprocess.Popen(
        ["chromium", "--no-sandbox", "--user-data-dir=" + profile, "--no-first-run", "--disable-gpu",
         "--disable-dev-shm-usage", "--force-renderer-accessibility", "--enable-logging=stderr", "--v=0",
         "--window-position=100,100", "--window-size=600,600", "--app=file://" + page],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
    signal.signal(signal.SIGTERM, lambda *_: (browser.kill(), sys.exit(0)))
    window = None
    console = re.compile(r'CONSOLE.*?"(POINT [^"]*|READY)"')
    for line in browser.stderr:
        found = console.search(line)
        if not found:
            continue
        if window is None:
            window = subprocess.run(["xdotool", "search", "--sync", "--name", "^Lookup Form$"],
                                    capture_output=True, text=True).stdout.split()[0]
        text = found.group(1)
        print(text + ("" if text == "READY" else " " + window), flush=True)
    browser.wait()


if __name__ == "__main__":
    sys.exit(main())
