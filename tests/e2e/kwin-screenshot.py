#!/usr/bin/python3
# The screen of KWin (org.kde.KWin.ScreenShot2) as a PNG:
#
#   kwin-screenshot.py FILE
#
# KWin writes the raw image into a pipe and says its size and format; a KWin
# that checks its callers must be started with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
import os
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

# QImage formats KWin sends, as ImageMagick names the bytes of their pixels.
FORMATS = {4: "bgra", 5: "bgra", 6: "bgra"}


def main():
    if len(sys.argv) != 2:
        print("usage: kwin-screenshot.py FILE", file=sys.stderr)
        return 2
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    read_end, write_end = os.pipe()
    data = bytearray()

    def drain():
        with os.fdopen(read_end, "rb") as pipe:
            data.extend(pipe.read())

    reader = threading.Thread(target=drain)
    reader.start()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
            GLib.Variant("(a{sv}h)", ({}, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, -1, fds, None)
    finally:
        # The pipe ends once KWin has written and closed its copy of the write end.
        del fds
        reader.join()
    (results,) = reply.unpack()
    pixel = FORMATS.get(results.get("format"))
    if pixel is None:
        print("unknown image format: %r" % results, file=sys.stderr)
        return 1
    width, height, stride = results["width"], results["height"], results["stride"]
    rows = b"".join(bytes(data[y * stride:y * stride + width * 4]) for y in range(height))
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", pixel + ":-", sys.argv[1]],
                   input=rows, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
