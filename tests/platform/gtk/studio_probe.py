#!/usr/bin/python3
"""Reads huestrip-studio's window through the accessibility tree (AT-SPI).

Usage: studio_probe.py text NAME      the text of the control named NAME
       studio_probe.py value NAME     its current value
       studio_probe.py extents NAME   its place on the screen: x y width height
       studio_probe.py title          the title of the studio's window
       studio_probe.py showing NAME   exit 0 when a control named NAME is showing
       studio_probe.py clipboard      the text on the clipboard
       studio_probe.py find RED GREEN BLUE SCREENSHOT.rgb WIDTH HEIGHT
                                      the centre of the pixels of that colour in
                                      a raw RGB screenshot: x y

Exit 1 when the window or the control is not there.
"""
import sys


def studio_frame():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_name() != "huestrip-studio":
            continue
        for j in range(application.get_child_count()):
            frame = application.get_child_at_index(j)
            if frame is not None and frame.get_role_name() == "frame":
                return Atspi, frame
    return Atspi, None


def studio_windows():
    """Every window of the studio: its frame and its dialogs."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    windows = []
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is not None and application.get_name() == "huestrip-studio":
            windows += [application.get_child_at_index(j) for j in range(application.get_child_count())]
    return Atspi, windows


def find(node, name, Atspi, showing_only=False):
    if node is None:
        return None
    if node.get_name() == name:
        if not showing_only or node.get_state_set().contains(Atspi.StateType.SHOWING):
            return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), name, Atspi, showing_only)
        if found is not None:
            return found
    return None


def colour_centre(red, green, blue, path, width, height):
    data = open(path, "rb").read()
    wanted = bytes([red, green, blue])
    xs, ys = [], []
    for y in range(height):
        row = data[y * width * 3:(y + 1) * width * 3]
        at = row.find(wanted)
        while at >= 0:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(y)
            at = row.find(wanted, at + 1)
    if not xs:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def clipboard_text():
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    Gtk.init([])
    return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()


def main(arguments):
    if arguments == ["clipboard"]:
        text = clipboard_text()
        if text is None:
            return 1
        sys.stdout.write(text)
        return 0
    if arguments[:1] == ["find"]:
        red, green, blue = (int(a) for a in arguments[1:4])
        centre = colour_centre(red, green, blue, arguments[4], int(arguments[5]), int(arguments[6]))
        if centre is None:
            return 1
        print(*centre)
        return 0
    if arguments[:1] == ["anywhere"]:
        Atspi, windows = studio_windows()
        return 0 if any(find(window, arguments[1], Atspi, showing_only=True) for window in windows) else 1
    Atspi, frame = studio_frame()
    if frame is None:
        return 1
    if arguments == ["title"]:
        print(frame.get_name())
        return 0
    what, name = arguments
    node = find(frame, name, Atspi, showing_only=(what == "showing"))
    if node is None:
        return 1
    if what == "text":
        text = node.get_text_iface()
        print(text.get_text(0, text.get_character_count()) if text else node.get_name())
    elif what == "value":
        print(node.get_value_iface().get_current_value())
    elif what == "extents":
        box = node.get_extents(Atspi.CoordType.SCREEN)
        print(box.x, box.y, box.width, box.height)
    return 0


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore")
    sys.exit(main(sys.argv[1:]))
