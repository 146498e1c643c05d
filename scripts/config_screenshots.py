#!/usr/bin/python3
"""Takes the pictures of the configuration program's five pages and its lists for the README.

    scripts/config_screenshots.py BUILD_DIR [OUT_DIR]

Runs the built programs in a device of their own on an Xvfb server of its own, with a few
entries in the lists, starts the service from the Settings page, waits for its first cycle's
figures and then shows each page in turn (the application list filled by its button),
writing OUT_DIR/config_<page>.png (docs/ unless given). Then, as a user would, it adds an
application from the scan to the exceptions (config_exceptions_rows.png) and a running
program to the watch list (config_processes_rows.png), sorts the processes by one tap on
their heading (config_sorted.png), and turns the screen to landscape on the Monitoring page
(config_monitoring_landscape.png). Needs Xvfb, xdotool and xwd (scripts/install-deps.sh);
stops at once while a Vorlane.exe runs on the machine, which the program's Start would stop.

The device's memory is this machine's, so that the Monitoring page shows its real figures.
The service then runs the page-out tool only: the squeeze tool, which would take all the
free memory, runs only while an exception runs, and none of the exceptions may run.
"""

import functools
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PAGES = ["settings", "exceptions", "processes", "monitoring", "about"]
PROGRAMS = ["VorlaneCfg.exe", "Vorlane.exe", "Hibernate.exe", "Drowsel.exe", "reg.exe", "libvorlane_qtbox.so"]
KEY = "HKLM\\SOFTWARE\\Apps\\Vorlane\\"
LISTS = {"Exept": ["Notes.exe", "Player.exe"], "ExeptBack": ["Browser.exe"]}
# The configuration program's table of controls, which gives each control's place in dialog units.
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "config", "controls.h")
BASE_UNITS = (6, 13)  # the dialog's fixed base units, in pixels
CAPTION_HEIGHT = 26  # the caption strip above the client area, in pixels
HEADING_DEPTH = 9  # how far into a report view its heading row reaches at the least, in pixels
EXCEPTION = "Drowsel.exe"  # one of the device's programs, which the scan finds
WATCHED = "Editor.exe"  # a program that runs while the pictures are taken
TICK = 1.05  # seconds between the program's refreshes
LANDSCAPE = (320, 240)  # the device's screen turned


def scale(units, base, divisor):
    """units * base / divisor rounded half up, as the dialog scales its template."""
    return (2 * units * base + divisor) // (2 * divisor)


@functools.cache
def controls():
    """Each control's box in window pixels (x, y, width, height) by the name of its id, as
    the dialog lays out the template's rectangles."""
    with open(TEMPLATE, encoding="utf-8") as source:
        rows = re.findall(r"\{(IDC_\w+)\b[^{}]*\{(\d+),\s*(\d+),\s*(\d+),\s*(\d+)\}", source.read())
    if not rows:
        sys.exit("no controls found in " + TEMPLATE)
    boxes = {}
    for name, *units in rows:
        x, y, width, height = map(int, units)
        left, top = scale(x, BASE_UNITS[0], 4), scale(y, BASE_UNITS[1], 8)
        right, bottom = scale(x + width, BASE_UNITS[0], 4), scale(y + height, BASE_UNITS[1], 8)
        boxes[name] = (left, CAPTION_HEIGHT + top, right - left, bottom - top)
    return boxes


def centre(control):
    x, y, width, height = controls()[control]
    return x + width // 2, y + height // 2


def tab_row():
    """A point of the tab row that every page's tab passes under as the wheel turns it."""
    x, y, _, height = controls()["IDC_TABS"]
    return x + 60, y + height // 2


def heading(control):
    """A point on a report view's heading, above its first row."""
    x, y, width, _ = controls()[control]
    return x + width // 2, y + HEADING_DEPTH


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as ready:
        number = ready.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return server, ":" + number


def make_device(build, root):
    windows = os.path.join(root, "Windows")
    os.makedirs(windows)
    for program in PROGRAMS:
        shutil.copy2(os.path.join(build, "Windows", program), windows)
    reg = [os.path.join(windows, "reg.exe")]
    environment = dict(os.environ, VORLANE_DEVICE_ROOT=root)
    run = lambda *arguments: subprocess.run(reg + list(arguments), env=environment, check=True,
                                            stdout=subprocess.DEVNULL)
    for key in ["Settings", "Memory_Watch", "Exept", "ExeptBack"]:
        run("add", KEY + key, "/f")
    run("add", KEY + "Settings", "/v", "Time", "/d", "15", "/f")
    for key, names in LISTS.items():
        run("add", KEY + key, "/v", "Index", "/d", str(len(names)), "/f")
        for number, name in enumerate(names, 1):
            run("add", KEY + key, "/v", str(number), "/d", name, "/f")
    return lambda *arguments: subprocess.run(reg + list(arguments), env=environment,
                                             capture_output=True, text=True).stdout


def xdotool(*arguments):
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True, capture_output=True,
                          text=True).stdout


def visible_windows():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vorlane Config$"],
                          capture_output=True, text=True).stdout.split()


def wait_for(what, seconds, done):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            sys.exit("no " + what + " within %d s" % seconds)
        time.sleep(0.1)


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + row for row in rows), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def xwd_rows(data):
    """The RGB rows of an xwd picture of a true-colour window in 32-bit pixels."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32) or bytes_per_line < 4 * width:
        sys.exit("xwd gave an unexpected pixel format")
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    start = header_size + 12 * colours
    order = "big" if byte_order else "little"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + 4 * width]
        row = bytearray()
        for x in range(width):
            pixel = int.from_bytes(line[4 * x:4 * x + 4], order)
            row += bytes((pixel & mask) >> shift for mask, shift in zip(masks, shifts))
        rows.append(bytes(row))
    return width, height, rows


def click(window, point, button=1):
    xdotool("mousemove", "--window", window, *point, "click", button)


def pick(window, view, name):
    """Selects the view's row `name` as the keyboard does: typed, it selects the first row
    that starts with it."""
    click(window, view)
    xdotool("type", "--delay", 30, name)


def take(window, path):
    picture = subprocess.run(["xwd", "-silent", "-id", window], check=True, capture_output=True).stdout
    with open(path, "wb") as out:
        out.write(png(*xwd_rows(picture)))


def any_service():
    """Whether a "Vorlane.exe" runs anywhere: the program's Start would stop it, not start ours."""
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read()
        except OSError:
            continue
        command, _, rest = fields.partition("(")[2].rpartition(") ")
        if command == "Vorlane.exe" and not rest.startswith("Z"):
            return True
    return False


def any_exception():
    """Whether a program of the exceptions list runs: the service would squeeze the machine."""
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and os.path.basename(os.readlink("/proc/%s/exe" % name)) in LISTS["Exept"]:
                return True
        except OSError:
            pass
    return False


def running(program):
    found = []
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and os.readlink("/proc/%s/exe" % name) == program:
                found.append(int(name))
        except OSError:
            pass
    return found


def show(window, out, name):
    # Away from the controls, so that none is drawn as hovered; a tick or two to refresh.
    xdotool("mousemove", 400, 500)
    time.sleep(2 * TICK)
    take(window, os.path.join(out, "config_%s.png" % name))
    print("config_%s.png" % name)


def list_pictures(window, out):
    """From the About page: an exception added from the scan and selected, a running program
    added to the watch list, then the processes sorted by their heading."""
    for _ in range(3):
        click(window, tab_row(), 4)
    pick(window, centre("IDC_ALL_APPS"), EXCEPTION)
    click(window, centre("IDC_ADD_EXCEPTION"))
    pick(window, centre("IDC_EXCEPTIONS"), EXCEPTION)
    show(window, out, "exceptions_rows")
    click(window, tab_row(), 5)
    click(window, centre("IDC_REFRESH"))
    pick(window, centre("IDC_PROCESSES"), WATCHED)
    click(window, centre("IDC_ADD_WATCH"))
    show(window, out, "processes_rows")
    click(window, heading("IDC_PROCESSES"))
    # The view keeps the selected row in sight; its top shows the order.
    xdotool("mousemove", "--window", window, *centre("IDC_PROCESSES"), "click", "--repeat", 60, 4)
    show(window, out, "sorted")
    # The tab row lies below a landscape screen's client area: the page is chosen first.
    click(window, tab_row(), 5)
    xdotool("windowsize", window, *LANDSCAPE)
    show(window, out, "monitoring_landscape")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    if any_service():
        sys.exit("a Vorlane.exe runs on this machine: stop it first")
    if any_exception():
        sys.exit("a program of the exceptions list runs on this machine: stop it first")
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "docs"))
    work = tempfile.mkdtemp()
    # Out of the device, so that the scan does not list it.
    elsewhere = tempfile.mkdtemp()
    server, display = start_display()
    config = None
    watched = None
    service = os.path.join(work, "Windows", "Vorlane.exe")
    try:
        reg = make_device(build, work)
        editor = shutil.copy("/bin/sleep", os.path.join(elsewhere, WATCHED))
        watched = subprocess.Popen([editor, "600"])
        environment = {k: v for k, v in os.environ.items() if k != "VORLANE_DEVICE_ROOT"}
        environment.pop("VORLANE_DEVICE_MEMORY", None)
        environment.update(DISPLAY=display)
        os.environ["DISPLAY"] = display
        config = subprocess.Popen([os.path.join(work, "Windows", "VorlaneCfg.exe")], env=environment)
        wait_for("window", 10, visible_windows)
        window = visible_windows()[0]
        click(window, centre("IDC_START"))
        wait_for("service", 10, lambda: running(service))
        wait_for("figures", 15, lambda: "MemoryTotalWas" in reg("query", KEY + "Memory_Watch"))
        for number, page in enumerate(PAGES):
            if number > 0:
                click(window, tab_row(), 5)
            if page == "exceptions":
                click(window, centre("IDC_REFRESH"))
            show(window, out, page)
        list_pictures(window, out)
    finally:
        for pid in running(service):
            os.kill(pid, signal.SIGKILL)
        for program in (config, watched):
            if program:
                program.kill()
                program.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


if __name__ == "__main__":
    main()
