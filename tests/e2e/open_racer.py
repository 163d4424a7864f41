#!/usr/bin/env python3
"""Another process racing the program, as an attacker's would: it watches a
folder and, the first time the named file in it is opened, writes the given
bytes over another file in place (share modes bind no Linux process).

    open_racer.py FOLDER NAME TARGET BYTES READY

READY is created once the watch stands. Exits 0 after writing; ended by its
alarm after 60 s without the open."""
import ctypes
import os
import signal
import struct
import sys

IN_OPEN = 0x20


def main():
    folder, name, target, source, ready = sys.argv[1:6]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(0)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_OPEN) < 0:
        sys.exit("open_racer: cannot watch %s: errno %d" % (folder, ctypes.get_errno()))
    with open(source, "rb") as f:
        data = f.read()
    signal.alarm(60)
    open(ready, "w").close()
    while True:
        events = os.read(fd, 65536)
        at = 0
        while at < len(events):
            _, _, _, length = struct.unpack_from("iIII", events, at)
            event_name = events[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
            at += 16 + length
            if event_name == name:
                with open(target, "r+b") as f:
                    f.write(data)
                    f.truncate()
                sys.exit(0)


if __name__ == "__main__":
    main()
