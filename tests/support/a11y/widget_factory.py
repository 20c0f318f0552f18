#!/usr/bin/env python3
"""Starts GTK 4's widget factory (package gtk-4-examples) for the element-lookup
tests and benchmark: a big real application whose accessibility tree spans
three stack pages.

Finds a few controls of its first page and of its header bar with a walk of
its own over the accessibility bus (plain D-Bus calls, nothing of the app
under test), and prints "POINT <name> <x> <y> <window>" for each, in pixels
of the factory's X window, then "READY". Serves until it is killed; the
factory is stopped with it.
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROLE_CHECK_BOX, ROLE_PAGE_TAB, ROLE_PUSH_BUTTON, ROLE_SLIDER, ROLE_TEXT = 7, 37, 43, 51, 61
# GTK 4.8 marks insensitive widgets by leaving this state out.
STATE_SENSITIVE = 24


def die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    address = reply.unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def call(self, interface, method, args=None, signature=None):
        reply = self.bus.call_sync(self.name, self.path, interface, method, args,
                                   GLib.VariantType(signature) if signature else None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()

    def children(self):
        return [Node(self.bus, n, p) for n, p in self.call(ACCESSIBLE, "GetChildren", None, "(a(so))")[0]]

    def role(self):
        return self.call(ACCESSIBLE, "GetRole", None, "(u)")[0]

    def label(self):
        return self.call("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name")))[0]

    def enabled(self):
        low = self.call(ACCESSIBLE, "GetState", None, "(au)")[0][0]
        return bool(low & (1 << STATE_SENSITIVE))

    def extents(self):
        return self.call("org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), "((iiii))")[0]

    def text(self):
        count = self.call("org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.a11y.atspi.Text", "CharacterCount")))[0]
        return self.call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, count)), "(s)")[0]


def application(bus, pid):
    registry = Node(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    for child in registry.children():
        owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", (child.name,)),
                              GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        if owner == pid:
            return child
    return None


# What to find: the first enabled node of the role whose name (and text) match.
WANTED = {
    "entry": (ROLE_TEXT, "GtkEntry", "entry"),
    "check": (ROLE_CHECK_BOX, "checkbutton", None),
    "slider": (ROLE_SLIDER, "GtkScale", None),
    "page2": (ROLE_PAGE_TAB, "Page _2", None),
    "close": (ROLE_PUSH_BUTTON, "Close", None),
}


def find_controls(app):
    found = {}
    # Depth first in order, so "first" means first on the page; the hidden
    # stack pages are left out.
    stack = [app]
    while stack and len(found) < len(WANTED):
        node = stack.pop()
        name = node.label()
        if name in ("Page _2", "Page _3") and node.role() != ROLE_PAGE_TAB:
            continue
        role = node.role()
        for key, (want_role, want_name, want_text) in WANTED.items():
            if key in found or role != want_role or name != want_name or not node.enabled():
                continue
            if want_text is not None and node.text() != want_text:
                continue
            found[key] = node.extents()
        stack.extend(reversed(node.children()))
    return found


def main():
    environment = dict(os.environ, GTK_A11Y="atspi")
    # GL drawing on a virtual display keeps the factory's main loop so busy
    # that it answers late; the software renderer draws the same widgets.
    environment.setdefault("GSK_RENDERER", "cairo")
    factory = subprocess.Popen(["gtk4-widget-factory"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
    signal.signal(signal.SIGTERM, lambda *_: (factory.kill(), sys.exit(0)))
    window = subprocess.run(["xdotool", "search", "--sync", "--name", "^GTK Widget Factory$"],
                            capture_output=True, text=True).stdout.split()[0]
    bus = accessibility_bus()
    app = None
    while app is None:
        app = application(bus, factory.pid)
        if app is None:
            time.sleep(0.2)
    frame = app.children()[0]
    geometry = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split())
    # GTK 4 counts positions from its window's content, inside equal margins
    # of the X window.
    _, _, width, height = frame.extents()
    margin_x = (int(geometry["WIDTH"]) - width) // 2
    margin_y = (int(geometry["HEIGHT"]) - height) // 2
    for name, (x, y, w, h) in find_controls(app).items():
        print("POINT %s %d %d %s" % (name, margin_x + x + w // 2, margin_y + y + h // 2, window))
    print("READY", flush=True)
    factory.wait()


if __name__ == "__main__":
    sys.exit(main())
