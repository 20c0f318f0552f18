#!/usr/bin/python3
"""Tells, on request, which control of one process holds the keyboard focus,
as a screen reader reads it.

    focused_control.py PID

For each line read on its standard input it prints one line:
    <window name>\t<role>\t<name>\t<x> <y> <width> <height>\t<states>
of the showing element with the "focused" state (the deepest one, where a
control and a part of it both say so), or "-" while none has it. States are
the state names separated by spaces. A line "every" asks instead for every
showing element with the "focused" state, one line each in the same form,
then an empty line: a screen reader believes each of them has the focus.
Read-only: it never acts on an element.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def states_of(element):
    return element.get_state_set()


def focused_elements(element, depth, found, first_only):
    """Adds the showing elements with the "focused" state in and under the
    element to found, each after the elements it holds (the deepest first).
    True once one is found and one is enough."""
    if depth > 40:
        return False
    try:
        states = states_of(element)
        if not states.contains(Atspi.StateType.SHOWING):
            return False
        for index in range(element.get_child_count()):
            child = element.get_child_at_index(index)
            if child is not None and focused_elements(child, depth + 1, found, first_only):
                return True
        if states.contains(Atspi.StateType.FOCUSED):
            found.append(element)
    except gi.repository.GLib.Error:
        return False
    return first_only and bool(found)


def describe(window, element):
    box = element.get_extents(Atspi.CoordType.SCREEN)
    states = " ".join(Atspi.StateType(state).value_nick for state in states_of(element).get_states())
    name = (element.get_name() or "").replace("\n", " ").replace("\t", " ")
    return (f"{window.get_name() or ''}\t{element.get_role_name()}\t{name}\t"
            f"{box.x} {box.y} {box.width} {box.height}\t{states}")


def windows_of(pid):
    """The windows of the process, their states read afresh."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is None or application.get_process_id() != pid:
                continue
            # The states change with every key: read them afresh.
            application.clear_cache()
            for position in range(application.get_child_count()):
                window = application.get_child_at_index(position)
                if window is not None:
                    yield window
        except gi.repository.GLib.Error:
            continue


def focused(pid):
    for window in windows_of(pid):
        found = []
        if focused_elements(window, 0, found, True):
            try:
                return describe(window, found[0])
            except gi.repository.GLib.Error:
                continue
    return "-"


def every(pid):
    lines = []
    for window in windows_of(pid):
        found = []
        focused_elements(window, 0, found, False)
        for element in found:
            try:
                lines.append(describe(window, element))
            except gi.repository.GLib.Error:
                # Gone while it was read: it has no focus any more.
                continue
    return "".join(line + "\n" for line in lines)


def main():
    pid = int(sys.argv[1])
    for request in sys.stdin:
        if request.strip() == "every":
            print(every(pid), flush=True)
        else:
            print(focused(pid), flush=True)


if __name__ == "__main__":
    main()
