#!/usr/bin/python3
# A screenshot of a KWin session through its D-Bus screenshot interface
# (org.kde.KWin.ScreenShot2, which needs OpenGL compositing): the area
# X Y W H of the layout, written as a PPM to standard output.
# Usage: kwin_shot.py X Y W H > shot.ppm
import os
import struct
import sys
import threading

import dbus

x, y, w, h = (int(a) for a in sys.argv[1:5])
bus = dbus.SessionBus()
shot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
r, wr = os.pipe()
data = bytearray()


def drain():
    while True:
        chunk = os.read(r, 1 << 16)
        if not chunk:
            break
        data.extend(chunk)


reader = threading.Thread(target=drain, daemon=True)
reader.start()
try:
    meta = shot.CaptureArea(x, y, w, h, {"native-resolution": True}, dbus.types.UnixFd(wr))
finally:
    os.close(wr)
reader.join()
width, height, stride = int(meta["width"]), int(meta["height"]), int(meta["stride"])
# QImage's 32-bit formats: B, G, R, A in memory.
out = bytearray()
for row in range(height):
    line = data[row * stride:row * stride + width * 4]
    for i in range(0, len(line), 4):
        out += bytes((line[i + 2], line[i + 1], line[i]))
sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(out))
