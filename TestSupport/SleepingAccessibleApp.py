#!/usr/bin/python3
# An application that joins the accessibility bus and then never answers anything: it registers with
# the registry (so it is listed among the desktop's applications) and reads no further messages.
# Prints "ready <pid>" once listed. Run with Debian's /usr/bin/python3 (python3-dbus).
import os
import sys
import time

import dbus
import dbus.bus

session = dbus.SessionBus()
address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
root = dbus.ObjectPath("/org/a11y/atspi/accessible/root")
registry = bus.get_object("org.a11y.atspi.Registry", root)
registry.Embed(dbus.Struct((bus.get_unique_name(), root), signature="so"), dbus_interface="org.a11y.atspi.Socket")
print("ready", os.getpid(), flush=True)
# No main loop: calls to us wait until the caller gives up.
while True:
    time.sleep(3600)
