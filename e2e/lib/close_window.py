#!/usr/bin/python3
"""close_window.py TITLE: asks every top-level window titled TITLE on $DISPLAY to close, the way
a window manager's close button does (a WM_DELETE_WINDOW message). Exits 1 when none is found."""

import sys

from Xlib import X, display
from Xlib.protocol import event


def main():
    title = sys.argv[1]
    screen = display.Display()
    root = screen.screen().root
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    net_name = screen.intern_atom("_NET_WM_NAME")
    utf8 = screen.intern_atom("UTF8_STRING")
    closed = 0
    for window in root.query_tree().children:
        name = window.get_full_property(net_name, utf8)
        if name is None or name.value.decode("utf-8", "replace") != title:
            continue
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        closed += 1
    screen.flush()
    sys.exit(0 if closed else 1)


if __name__ == "__main__":
    main()
