#!/usr/bin/python3
"""Tells, on request, which control of one process holds the keyboard focus,
as a screen reader reads it.

    focused_control.py PID

For each line read on its standard input it prints one line:
    <window name>\t<role>\t<name>\t<x> <y> <width> <height>\t<states>
of the showing element with the "focused" state (the deepest one, where a
control and a part of it both say so), or "-" while none has it. States are
the state names separated by spaces. Read-only: it never acts on an element.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def states_of(element):
    return element.get_state_set()


def find_focused(element, depth):
    if depth > 40:
        return None
    try:
        states = states_of(element)
        if not states.contains(Atspi.StateType.SHOWING):
            return None
        for index in range(element.get_child_count()):
            child = element.get_child_at_index(index)
            if child is not None:
                found = find_focused(child, depth + 1)
                if found is not None:
                    return found
        if states.contains(Atspi.StateType.FOCUSED):
            return element
    except gi.repository.GLib.Error:
        return None
    return None


def describe(window, element):
    box = element.get_extents(Atspi.CoordType.SCREEN)
    states = " ".join(Atspi.StateType(state).value_nick for state in states_of(element).get_states())
    name = (element.get_name() or "").replace("\n", " ").replace("\t", " ")
    return (f"{window.get_name() or ''}\t{element.get_role_name()}\t{name}\t"
            f"{box.x} {box.y} {box.width} {box.height}\t{states}")


def focused(pid):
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
                if window is None:
                    continue
                element = find_focused(window, 0)
                if element is not None:
                    return describe(window, element)
        except gi.repository.GLib.Error:
            continue
    return "-"


def main():
    pid = int(sys.argv[1])
    for _ in sys.stdin:
        print(focused(pid), flush=True)


if __name__ == "__main__":
    main()
