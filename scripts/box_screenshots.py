#!/usr/bin/python3
"""Takes the pictures of the boxes and of the Settings page in English for the README.

    scripts/box_screenshots.py BUILD_DIR [OUT_DIR]

Runs the built programs in a device of their own on an Xvfb server of its own, without a
window manager, and writes into OUT_DIR (docs/ unless given): the dialog with the box of a
period that Apply rejects over it (config_rejected_period.png), the Settings page in English
(config_settings_en.png), the squeeze tool's report (drowsel_report_box.png) and the box of
the service that finds no Settings key (service_error_box.png). The service never cycles.
Needs Xvfb, xdotool and xwd (scripts/install-deps.sh).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import config_screenshots as shots

REJECTED = "451"


def windows_titled(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                          capture_output=True, text=True).stdout.split()


def origin(window):
    """Where the window lies on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
    x, y = out.split("Position: ")[1].split(" ")[0].split(",")
    return int(x), int(y)


def picture(window):
    data = subprocess.run(["xwd", "-silent", "-id", window], check=True, capture_output=True).stdout
    return shots.xwd_rows(data)


def over(dialog, box, at):
    """The dialog's picture with the box's laid over it at `at`, in the dialog's pixels."""
    width, height, rows = dialog
    box_width, box_height, box_rows = box
    rows = [bytearray(row) for row in rows]
    for y in range(box_height):
        if 0 <= at[1] + y < height:
            left = max(0, at[0])
            right = min(width, at[0] + box_width)
            rows[at[1] + y][3 * left:3 * right] = box_rows[y][3 * (left - at[0]):3 * (right - at[0])]
    return width, height, [bytes(row) for row in rows]


def write(path, image):
    with open(path, "wb") as out:
        out.write(shots.png(*image))
    print(os.path.basename(path))


def run_config(work, language):
    environment = {k: v for k, v in os.environ.items() if k != "VORLANE_DEVICE_ROOT"}
    environment.update(LANGUAGE=language)
    config = subprocess.Popen([os.path.join(work, "Windows", "VorlaneCfg.exe")], env=environment)
    shots.wait_for("window", 10, shots.visible_windows)
    return config, shots.visible_windows()[0]


def rejection(work, out):
    config, window = run_config(work, "ru")
    try:
        shots.xdotool("mousemove", "--window", window, *shots.centre("IDC_PERIOD"), "click", 1, "key", "ctrl+a",
                      "type", REJECTED)
        shots.click(window, shots.centre("IDC_APPLY"))
        shots.wait_for("box", 10, lambda: windows_titled("Ошибка"))
        shots.xdotool("mousemove", 400, 500)
        time.sleep(1)
        box = windows_titled("Ошибка")[0]
        dialog_at, box_at = origin(window), origin(box)
        at = (box_at[0] - dialog_at[0], box_at[1] - dialog_at[1])
        write(os.path.join(out, "config_rejected_period.png"), over(picture(window), picture(box), at))
    finally:
        config.kill()
        config.wait()


def english_settings(work, out):
    config, window = run_config(work, "en")
    try:
        shots.xdotool("mousemove", 400, 500)
        time.sleep(2 * shots.TICK)
        write(os.path.join(out, "config_settings_en.png"), picture(window))
    finally:
        config.kill()
        config.wait()


def lone_box(work, out, program, title, name, before=None):
    """The box that `program` shows by itself, titled `title`."""
    environment = {k: v for k, v in os.environ.items() if k != "VORLANE_DEVICE_ROOT"}
    environment.update(LANGUAGE="ru", VORLANE_DEVICE_MEMORY="256M")
    if before:
        before()
    shown = subprocess.Popen([os.path.join(work, "Windows", program)], env=environment)
    try:
        shots.wait_for("box " + title, 20, lambda: windows_titled(title))
        time.sleep(1)
        write(os.path.join(out, name), picture(windows_titled(title)[0]))
    finally:
        shown.kill()
        shown.wait()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "docs"))
    work = tempfile.mkdtemp()
    server, display = shots.start_display()
    try:
        reg = shots.make_device(build, work)
        shutil.copytree(os.path.join(build, "Windows", "translations"), os.path.join(work, "Windows", "translations"))
        os.environ["DISPLAY"] = display
        rejection(work, out)
        english_settings(work, out)
        lone_box(work, out, "Drowsel.exe", "Kestrine Hibernate 1.30", "drowsel_report_box.png")
        lone_box(work, out, "Vorlane.exe", "Ошибка!!!", "service_error_box.png",
                 lambda: reg("delete", shots.KEY + "Settings", "/f"))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
