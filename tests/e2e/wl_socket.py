#!/usr/bin/python3
# Starts a program the way a host of Wayland clients (a lock screen running
# its background) does: with a connection to the compositor already made,
# its file descriptor in WAYLAND_SOCKET and WAYLAND_DISPLAY unset.
# Usage: wl_socket.py PROGRAM ARGS... (in a session: XDG_RUNTIME_DIR and
# WAYLAND_DISPLAY name the compositor's socket)
import os
import socket
import sys

name = os.environ.pop("WAYLAND_DISPLAY")
path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
fd = s.detach()
os.set_inheritable(fd, True)
os.environ["WAYLAND_SOCKET"] = str(fd)
os.execvp(sys.argv[1], sys.argv[1:])
