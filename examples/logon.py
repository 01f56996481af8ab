#!/usr/bin/env python3
"""The demo's automation in Python: log on, choose the account inquiry, read
the answer screen into a record through a screen map, log off."""
import tez

with tez.open() as task, task.allocate(short_name="A") as host:
    host.field_at(8, 20).value, host.field_at(9, 20).value = "DEMO", "SECRET"
    host.send(tez.Key.ENTER)
    if host.match({"menu": ("MENU", 1, 3)}) != "menu":
        raise SystemExit("the menu did not appear")
    host.field_at(11, 21).value = "1"
    host.send(tez.Key.ENTER)
    host.field_at(3, 23).value = "1234567890"
    host.send(tez.Key.ENTER)
    fields = [host.field_at(row, 20) for row in (3, 5, 6, 7)]
    record = host.map_in(host.screen_map().mark(*fields))
    number, name, balance, opened = (value.strip() for value in record)
    print(f"Account {number}: name {name!r}, balance {balance}, opened {opened}")
    host.send(tez.Key.PF3)
    host.field_at(11, 21).value = "9"
    host.send(tez.Key.ENTER)
