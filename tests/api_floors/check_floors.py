#!/usr/bin/env python3
"""Holds the API library's object files to its floors.

Each object file belongs to the floor of its folder (api/frame/, api/tasks/,
api/screen/, api/lists/, lowest first).  From the symbols each object defines
and the ones it leaves undefined (nm), the script finds every call of an
object into another, and fails when

  - an object calls into a floor above its own,
  - objects call each other round in a circle, on one floor or across,
  - anything but the gate's one entry (SessionCall) calls the gate
    (GetandVerify_Session),
  - a source file includes a header of a floor above its own.

Each fault is printed with the symbols that make it.

usage: check_floors.py [--floors frame,tasks,screen,lists] [--sources API_DIR]
                       OBJECT...   (arguments may be ;-separated lists)
"""
import argparse
import os
import re
import subprocess
import sys

GATE = ("GetandVerify_Session", "tez::VerifySessionHeld(")
GATE_ENTRY = "tez::SessionCall::SessionCall("
STRONG = set("TDBRCGS")  # defined here and nowhere else (W and V are weak)


def symbols(obj):
    """(defined, undefined) raw symbol names of one object file."""
    out = subprocess.run(["nm", "-P", obj], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
    return defined, undefined


def demangle(names):
    names = sorted(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return dict(zip(names, out))


def floor_of(path, floors):
    folder = os.path.basename(os.path.dirname(path))
    return folder if folder in floors else None


def label(path):
    return "%s/%s" % (os.path.basename(os.path.dirname(path)),
                      os.path.basename(path).removesuffix(".o"))


def circles(edges):
    """Strongly connected components with more than one member (Tarjan)."""
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def include_faults(api_dir, floors):
    faults = []
    include = re.compile(r'^\s*#\s*include\s+"\.\./([a-z_]+)/([^"]+)"')
    for floor in floors:
        folder = os.path.join(api_dir, floor)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else ():
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    m = include.match(line)
                    if m and m.group(1) in floors and \
                            floors.index(m.group(1)) > floors.index(floor):
                        faults.append("include upward: %s/%s:%d includes ../%s/%s"
                                      % (floor, name, number, m.group(1), m.group(2)))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--floors", default="frame,tasks,screen,lists")
    parser.add_argument("--sources")
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    floors = args.floors.split(",")
    objects = sorted({o for a in args.objects for o in a.split(";") if o.endswith(".o")})

    faults, owner, needs = [], {}, {}
    for obj in objects:
        if floor_of(obj, floors) is None:
            faults.append("no floor: %s (not in a folder %s)" % (obj, "/".join(floors)))
            continue
        defined, undefined = symbols(obj)
        needs[obj] = undefined
        for name in defined:
            owner[name] = obj

    calls = {}  # (caller, callee) -> symbols
    for obj, undefined in needs.items():
        for name in undefined:
            callee = owner.get(name)
            if callee is not None and callee != obj:
                calls.setdefault((obj, callee), set()).add(name)
    names = demangle({n for s in calls.values() for n in s} | set(owner))

    def shown(syms):
        return ", ".join(sorted(names.get(n, n) for n in syms))

    for (caller, callee), syms in sorted(calls.items()):
        if floors.index(floor_of(callee, floors)) > floors.index(floor_of(caller, floors)):
            faults.append("upward call: %s -> %s: %s" % (label(caller), label(callee), shown(syms)))

    edges = {}
    for caller, callee in calls:
        edges.setdefault(caller, set()).add(callee)
    for group in circles(edges):
        inner = ["%s -> %s (%s)" % (label(a), label(b), shown(calls[(a, b)]))
                 for a in group for b in group if (a, b) in calls]
        faults.append("circle: " + "; ".join(inner))

    entry = [o for n, o in owner.items() if names.get(n, n).startswith(GATE_ENTRY)]
    if not entry:
        faults.append("the gate's entry %s is defined in no object" % GATE_ENTRY)
    for obj, undefined in sorted(needs.items()):
        opened = [n for n in undefined if any(names.get(n, n).startswith(g) for g in GATE)]
        if opened and obj not in entry:
            faults.append("gate opened by hand: %s calls %s" % (label(obj), shown(opened)))

    if args.sources:
        faults += include_faults(args.sources, floors)

    for fault in faults:
        print(fault, flush=True)
    print("%d objects on %d floors, %d calls between objects, %d faults"
          % (len(needs), len(floors), len(calls), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
