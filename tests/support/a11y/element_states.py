#!/usr/bin/python3
"""Prints the states of one showing element of an application, as a screen
reader reads them.

    element_states.py APPLICATION-NAME ELEMENT-NAME

One line: the role name, a tab, and the element's state names separated by
spaces ("toggle button\tchecked enabled ..."). Nothing (and exit 0) while no
showing element of that name is on the accessibility bus. Read-only.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(element, name, depth):
    if depth > 40:
        return None
    try:
        states = element.get_state_set()
        if not states.contains(Atspi.StateType.SHOWING):
            return None
        if element.get_name() == name:
            return element
        for index in range(element.get_child_count()):
            child = element.get_child_at_index(index)
            if child is not None:
                found = find(child, name, depth + 1)
                if found is not None:
                    return found
    except gi.repository.GLib.Error:
        return None
    return None


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is None or application.get_name() != wanted:
                continue
            for window in range(application.get_child_count()):
                child = application.get_child_at_index(window)
                element = find(child, name, 0) if child is not None else None
                if element is not None:
                    states = [Atspi.StateType(state).value_nick for state in element.get_state_set().get_states()]
                    print(f"{element.get_role_name()}\t{' '.join(states)}")
                    return
        except gi.repository.GLib.Error:
            continue


if __name__ == "__main__":
    main()
