#!/usr/bin/env python3
"""A small GTK 4 window for the element-lookup tests.

Shows a menu button with a pop-up menu (a menu model), a notebook, a slider, a link, a
check box, an icon-only button, a text field and a password field; a button
opens a dialog. Prints "POINT <name> <x> <y> <window>" lines for every
control (in pixels of the X window named last on the line), then "READY", each time the set of visible controls changes, and
serves until it is killed.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
gi.require_version("Graphene", "1.0")
from gi.repository import GdkX11, Gio, GLib, Graphene, Gtk  # noqa: E402,F401

def centre(widget, name, points):
    """The widget's centre in pixels of its X window, and that window: GTK 4
    does not know where its windows are on the screen."""
    native = widget.get_native()
    ok, point = widget.compute_point(native, Graphene.Point().init(widget.get_width() / 2, widget.get_height() / 2))
    if not ok:
        return
    dx, dy = native.get_surface_transform()
    xid = GdkX11.X11Surface.get_xid(native.get_surface())
    points[name] = (int(dx + point.x), int(dy + point.y), xid)


def emit(points):
    for name, (x, y, xid) in points.items():
        print("POINT %s %d %d %d" % (name, x, y, xid))
    print("READY", flush=True)


def main():
    app = Gtk.Application(application_id="org.quorvane.Gtk4Window")

    def activate(application):
        window = Gtk.ApplicationWindow(application=application, title="Form Window")
        window.set_default_size(520, 420)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        window.set_child(box)

        # The File menu is a menu model, shown the way GTK 4 applications
        # show menus: a popover menu of model buttons.
        model = Gio.Menu()
        model.append("Open", "app.open")
        model.append("Quit", "app.quit")
        for action in ("open", "quit"):
            application.add_action(Gio.SimpleAction.new(action, None))
        menu_button = Gtk.MenuButton(label="File", menu_model=model)
        menu_button.set_halign(Gtk.Align.START)
        box.append(menu_button)

        notebook = Gtk.Notebook()
        notebook.set_vexpand(True)
        box.append(notebook)
        general = Gtk.Grid(row_spacing=8, column_spacing=8)
        general_tab = Gtk.Label(label="General")
        notebook.append_page(general, general_tab)
        advanced_tab = Gtk.Label(label="Advanced")
        notebook.append_page(Gtk.Label(label="Nothing here"), advanced_tab)

        slider = Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1)
        slider.set_value(50)
        slider.set_size_request(200, -1)
        frame = Gtk.Frame(label="Volume")
        frame.set_child(slider)
        general.attach(frame, 0, 0, 2, 1)
        link = Gtk.LinkButton.new_with_label("https://example.invalid/", "Project site")
        general.attach(link, 0, 1, 1, 1)
        check = Gtk.CheckButton(label="Remember me")
        general.attach(check, 1, 1, 1, 1)
        icon = Gtk.Button(label="\u2699")
        icon.update_property([Gtk.AccessibleProperty.LABEL], ["Icon only"])
        general.attach(icon, 0, 2, 1, 1)
        dialog_button = Gtk.Button(label="Open dialog")
        general.attach(dialog_button, 1, 2, 1, 1)
        field = Gtk.Entry(text="hello field")
        general.attach(field, 0, 3, 2, 1)
        password = Gtk.PasswordEntry(text="hunter2")
        password.update_property([Gtk.AccessibleProperty.LABEL], ["Secret"])
        general.attach(password, 0, 4, 2, 1)

        def open_dialog(_button):
            dialog = Gtk.Window(title="Confirm", transient_for=window, modal=True)
            dialog.set_default_size(240, 120)
            ok = Gtk.Button(label="OK")
            ok.connect("clicked", lambda _b: dialog.destroy())
            dialog.set_child(ok)
            dialog.present()
            GLib.timeout_add(400, lambda: emit_after(lambda p: centre(ok, "dialog_ok", p)))

        dialog_button.connect("clicked", open_dialog)

        def menu_items(widget):
            child = widget.get_first_child()
            while child is not None:
                if type(child).__name__ == "ModelButton" or child.get_name() == "GtkModelButton":
                    yield child
                yield from menu_items(child)
                child = child.get_next_sibling()

        def report_menu(popover):
            def fill(points):
                for item in menu_items(popover):
                    label = item.get_property("text")
                    if label:
                        centre(item, "menu_" + label.lower(), points)

            GLib.timeout_add(400, lambda: emit_after(fill))

        menu_button.get_popover().connect("show", report_menu)

        def emit_after(fill):
            points = {}
            fill(points)
            emit(points)
            return False

        def report_main(points):
            centre(menu_button, "menu_file", points)
            centre(advanced_tab, "tab_advanced", points)
            centre(general_tab, "tab_general", points)
            centre(slider, "slider", points)
            centre(link, "link", points)
            centre(check, "check", points)
            centre(icon, "icon_button", points)
            centre(dialog_button, "dialog_button", points)
            centre(field, "field", points)
            centre(password, "password", points)

        window.present()
        GLib.timeout_add(600, lambda: emit_after(report_main))

    app.connect("activate", activate)
    return app.run([])


if __name__ == "__main__":
    sys.exit(main())
