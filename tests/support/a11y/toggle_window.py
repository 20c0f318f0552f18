#!/usr/bin/env python3
"""A GTK 3 window with one toggle button, "Switch me", for the tray tests.

    toggle_window.py X Y

Shows the window with its top left at X, Y (root pixels); once it is laid
out it prints "POINT toggle <x> <y>" (the button's centre in root pixels),
then "READY", and serves until it is killed. Its accessible application
name is "quorvane-toggle".
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    GLib.set_prgname("quorvane-toggle")
    window = Gtk.Window(title="Toggle Window")
    window.move(int(sys.argv[1]), int(sys.argv[2]))
    window.set_default_size(360, 240)
    toggle = Gtk.ToggleButton(label="Switch me")
    toggle.set_margin_top(60)
    toggle.set_margin_bottom(60)
    toggle.set_margin_start(60)
    toggle.set_margin_end(60)
    window.add(toggle)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def report():
        gdk_window = toggle.get_window()
        if gdk_window is None or not toggle.get_mapped():
            return True
        allocation = toggle.get_allocation()
        _, ox, oy = gdk_window.get_origin()
        print(f"POINT toggle {ox + allocation.x + allocation.width // 2} "
              f"{oy + allocation.y + allocation.height // 2}", flush=True)
        print("READY", flush=True)
        return False

    GLib.timeout_add(100, report)
    Gtk.main()


if __name__ == "__main__":
    main()
