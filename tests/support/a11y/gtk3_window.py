#!/usr/bin/env python3
"""A small GTK 3 window for the element-lookup tests.

Shows a menu bar, a notebook, a slider, a link, a check box, an icon-only
button, a text field and a password field; a button opens a dialog. Once
everything is laid out it prints, per line, "POINT <name> <x> <y>" in root
pixels for every control, then "READY", and serves until it is killed.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

points = {}


def centre(widget, name):
    window = widget.get_window()
    if window is None:
        return
    allocation = widget.get_allocation()
    _, ox, oy = window.get_origin()
    points[name] = (ox + allocation.x + allocation.width // 2, oy + allocation.y + allocation.height // 2)


def main():
    window = Gtk.Window(title="Form Window")
    window.move(100, 100)
    window.set_default_size(520, 420)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)

    menubar = Gtk.MenuBar()
    file_item = Gtk.MenuItem(label="File")
    menu = Gtk.Menu()
    for label in ("Open", "Quit"):
        menu.append(Gtk.MenuItem(label=label))
    file_item.set_submenu(menu)
    menubar.append(file_item)
    box.pack_start(menubar, False, False, 0)

    notebook = Gtk.Notebook()
    box.pack_start(notebook, True, True, 0)
    general = Gtk.Grid(row_spacing=8, column_spacing=8)
    general_tab = Gtk.Label(label="General")
    notebook.append_page(general, general_tab)
    advanced_tab = Gtk.Label(label="Advanced")
    notebook.append_page(Gtk.Label(label="Nothing here"), advanced_tab)

    slider = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1)
    slider.set_value(50)
    slider.set_size_request(200, -1)
    slider.get_accessible().set_name("")
    frame = Gtk.Frame(label="Volume")
    frame.add(slider)
    general.attach(frame, 0, 0, 2, 1)
    link = Gtk.LinkButton.new_with_label("https://example.invalid/", "Project site")
    general.attach(link, 0, 1, 1, 1)
    check = Gtk.CheckButton(label="Remember me")
    general.attach(check, 1, 1, 1, 1)
    icon = Gtk.Button(label="\u2699")
    icon.get_accessible().set_name("Icon only")
    general.attach(icon, 0, 2, 1, 1)
    dialog_button = Gtk.Button(label="Open dialog")
    general.attach(dialog_button, 1, 2, 1, 1)
    field = Gtk.Entry(text="hello field")
    general.attach(field, 0, 3, 2, 1)
    password = Gtk.Entry(text="hunter2", visibility=False)
    password.get_accessible().set_name("Secret")
    general.attach(password, 0, 4, 2, 1)

    def open_dialog(_button):
        dialog = Gtk.Dialog(title="Confirm", transient_for=window, modal=True)
        dialog.set_default_size(240, 120)
        dialog.add_button("OK", Gtk.ResponseType.OK)
        dialog.get_content_area().add(Gtk.Label(label="Sure?"))
        dialog.connect("response", lambda d, _r: d.destroy())
        dialog.show_all()

        def report():
            ok = dialog.get_widget_for_response(Gtk.ResponseType.OK)
            points.clear()
            centre(ok, "dialog_ok")
            emit()
            return False

        GLib.timeout_add(300, report)

    dialog_button.connect("clicked", open_dialog)

    def report_menu(_menu):
        def report():
            points.clear()
            for item in menu.get_children():
                centre(item, "menu_" + item.get_label().lower())
            emit()
            return False

        GLib.timeout_add(300, report)

    menu.connect("show", report_menu)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def report_main():
        centre(file_item, "menu_file")
        centre(advanced_tab, "tab_advanced")
        centre(general_tab, "tab_general")
        centre(slider, "slider")
        centre(link, "link")
        centre(check, "check")
        centre(icon, "icon_button")
        centre(dialog_button, "dialog_button")
        centre(field, "field")
        centre(password, "password")
        emit()
        return False

    GLib.timeout_add(500, report_main)
    Gtk.main()


def emit():
    for name, (x, y) in points.items():
        print("POINT %s %d %d" % (name, x, y))
    print("READY", flush=True)


if __name__ == "__main__":
    sys.exit(main())
