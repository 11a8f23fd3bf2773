#!/usr/bin/env python3
"""A tray host stand-in: a StatusNotifierWatcher on the session bus that
takes items and reads and clicks their exported menus (dbusmenu).

Commands, one per line on standard input:
  title            -> "@@ title <Title>"
  menu             -> "@@ menu <JSON list of [label or "-", toggle-state or null]>"
  click <label>    -> sends the item a "clicked" event, then "@@ clicked"
  quit             -> ends the watcher, giving up its bus name
Events: "@@ ready" once the name is owned, "@@ registered" per item.
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = """<node><interface name='org.kde.StatusNotifierWatcher'>
<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
<property name='RegisteredStatusNotifierItems' type='as' access='read'/>
<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
<property name='ProtocolVersion' type='i' access='read'/>
<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>
<signal name='StatusNotifierHostRegistered'/>
</interface></node>"""

loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
item = {}  # "name", "path"


def say(text):
    print("@@ " + text, flush=True)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        if service.startswith("/"):
            item.update(name=sender, path=service)
        else:
            item.update(name=service, path="/StatusNotifierItem")
        invocation.return_value(None)
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "StatusNotifierItemRegistered", GLib.Variant("(s)", (item["name"] + item["path"],)))
        say("registered")
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [item["name"] + item["path"]] if item else [])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def item_property(name):
    reply = bus.call_sync(item["name"], item["path"], "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def menu_entries():
    menu = item_property("Menu")
    bus.call_sync(item["name"], menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)),
                  None, Gio.DBusCallFlags.NONE, 5000, None)
    reply = bus.call_sync(item["name"], menu, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (_, _, children) = reply.unpack()
    entries = []
    for child in children:
        ident, props, _ = child
        if props.get("visible", True) is False:
            continue
        label = "-" if props.get("type") == "separator" else props.get("label", "")
        entries.append((ident, label, props.get("toggle-state") if "toggle-type" in props else None))
    return menu, entries


def on_line(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command, _, arg = line.strip().partition(" ")
    try:
        if command == "title":
            say("title " + item_property("Title"))
        elif command == "menu":
            say("menu " + json.dumps([[label, state] for _, label, state in menu_entries()[1]]))
        elif command == "click":
            menu, entries = menu_entries()
            ident = next(i for i, label, _ in entries if label == arg)
            bus.call_sync(item["name"], menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), None,
                          Gio.DBusCallFlags.NONE, 5000, None)
            say("clicked")
        elif command == "quit":
            loop.quit()
            return False
    except Exception as error:  # the test reads the failure as an event
        say("error " + str(error).replace("\n", " "))
    return True


info = Gio.DBusNodeInfo.new_for_xml(WATCHER)
bus.register_object("/StatusNotifierWatcher", info.interfaces[0], on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *a: say("ready"), None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  on_line)
loop.run()
