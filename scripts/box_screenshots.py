#!/usr/bin/python3
"""Takes the pictures of the configuration program's rejection box and of its Settings page in
English for the README.

    scripts/box_screenshots.py BUILD_DIR [OUT_DIR]

Runs the built configuration program in a device of its own on an Xvfb server of its own,
without a window manager. In Russian it types a period that Apply rejects and writes the
dialog with its box over it (config_rejected_period.png); in English it writes the Settings
page (config_settings_en.png), into OUT_DIR (docs/ unless given). The service is not started.
Needs Xvfb, xdotool and xwd (scripts/install-deps.sh).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import config_screenshots as shots

PERIOD_EDIT = (41, 114)  # the centre of the period's edit, in window pixels
APPLY_BUTTON = (183, 114)  # the centre of "Применить"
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
        shots.xdotool("mousemove", "--window", window, *PERIOD_EDIT, "click", 1, "key", "ctrl+a", "type", REJECTED)
        shots.xdotool("mousemove", "--window", window, *APPLY_BUTTON, "click", 1)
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


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "docs"))
    work = tempfile.mkdtemp()
    server, display = shots.start_display()
    try:
        shots.make_device(build, work)
        shutil.copytree(os.path.join(build, "Windows", "translations"), os.path.join(work, "Windows", "translations"))
        os.environ["DISPLAY"] = display
        rejection(work, out)
        english_settings(work, out)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
