#!/usr/bin/python3
"""Prints what a screen reader sees of one application's windows on screen.

    showing_controls.py APPLICATION-NAME

One line per showing element that has a name or is a window:
    <role>\t<x> <y> <width> <height>\t<name>
in screen pixels. Nothing (and exit 0) while the application is not on the
accessibility bus yet. Read-only: it never acts on an element.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

WINDOW_ROLES = {Atspi.Role.WINDOW, Atspi.Role.FRAME, Atspi.Role.DIALOG}


def walk(element, depth, out):
    if depth > 40:
        return
    try:
        states = element.get_state_set()
        if not states.contains(Atspi.StateType.SHOWING):
            return
        role = element.get_role()
        name = element.get_name() or ""
        if name or role in WINDOW_ROLES:
            box = element.get_extents(Atspi.CoordType.SCREEN)
            out.append(f"{element.get_role_name()}\t{box.x} {box.y} {box.width} {box.height}\t"
                       f"{name.replace(chr(10), ' ')}")
        for index in range(element.get_child_count()):
            child = element.get_child_at_index(index)
            if child is not None:
                walk(child, depth + 1, out)
    except gi.repository.GLib.Error:
        # The element went away while it was read: the next poll sees the rest.
        return


def main():
    wanted = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is None or application.get_name() != wanted:
                continue
            for window in range(application.get_child_count()):
                child = application.get_child_at_index(window)
                if child is not None:
                    walk(child, 0, out)
        except gi.repository.GLib.Error:
            continue
    print("\n".join(out))


if __name__ == "__main__":
    main()
