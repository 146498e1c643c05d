#!/usr/bin/python3
"""Prints the labels that a program's window shows, as the accessibility bus reads them out.

    accessible_labels.py PID TITLE

One line per showing label of the window TITLE of process PID: "x y width height text", in
the window's pixels, with line breaks in the text written as "\\n". Exit status 1 while the
window is not (yet) on the accessibility bus, 2 without pyatspi.
"""

import sys

try:
    import pyatspi
except ImportError:
    sys.exit(2)

# Labels sit in the window's plain containers; lists and tabs are not looked into, so that
# a long process list costs nothing.
CONTAINERS = {pyatspi.ROLE_FRAME, pyatspi.ROLE_FILLER, pyatspi.ROLE_PANEL}


def window_of(pid, title):
    for application in pyatspi.Registry.getDesktop(0):
        if application is None or application.get_process_id() != pid:
            continue
        for window in application:
            if window is not None and window.name == title:
                return window
    return None


def labels(node):
    for child in node:
        if child is None:
            continue
        role = child.getRole()
        if role == pyatspi.ROLE_LABEL and child.getState().contains(pyatspi.STATE_SHOWING):
            yield child
        elif role in CONTAINERS:
            yield from labels(child)


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    window = window_of(pid, title)
    if window is None:
        return 1
    for label in labels(window):
        box = label.queryComponent().getExtents(pyatspi.XY_WINDOW)
        text = label.name.replace("\\", "\\\\").replace("\n", "\\n")
        print(box.x, box.y, box.width, box.height, text)
    return 0


sys.exit(main())
