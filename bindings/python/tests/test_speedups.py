"""The compiled per-screen calls against the Python ones: one random run of
update, cursor, find and get_field (texts on and off the screen, rows and
columns off it, bad and foreign handles, odd argument types and keywords,
another code page, a closed session), made once with the compiled module
and once without it (TEZ_PY_PURE=1), each in a process of its own on the
same emulator, gives the same results and exceptions, and the same HLLAPI
requests reach the emulator.  The first difference is printed."""
from __future__ import annotations

import json
import os
import random
import subprocess
import sys
import textwrap

import pytest

# One process's run: the steps from stdin, one outcome per line on stdout,
# after a first line telling whether the compiled calls answered.
RUN = textwrap.dedent("""
    import ast, json, sys
    import tez
    from tez import _api

    def outcome(call):
        try:
            result = call()
        except Exception as error:
            return (f"{type(error).__name__}: {error} (code {getattr(error, 'code', None)}, "
                    f"call {getattr(error, 'call', None)}, "
                    f"operation {getattr(error, 'operation', None)})")
        return f"{type(result).__name__} {result!r}"

    print(json.dumps(_api._speedups is not None))
    with tez.open() as task:
        session = task.allocate(short_name="A")
        handle, field = session.handle, session.field_at(8, 21)
        for what, other_handle, args, keywords in json.loads(sys.stdin.read()):
            args = [ast.literal_eval(a) for a in args]
            keywords = {sys.intern(k) if len(k) % 2 else k: ast.literal_eval(v)  # both kinds
                        for k, v in keywords.items()}
            if what in ("encoding", "close"):
                tez.set_encoding(*args) if what == "encoding" else session.close()
                continue
            if other_handle is not None:
                session.handle = ast.literal_eval(other_handle)
            call = {"cursor": lambda: session.cursor, "field value": lambda: field.value}.get(
                what, lambda: getattr(session, what)(*args, **keywords))
            print(json.dumps([what, other_handle, args and repr(args), repr(keywords),
                              outcome(call)]))
            session.handle = handle
    """)

# Texts of the logon screen where they stand, and fields to read.
ON_SCREEN = [("L O G O N", 5, 35), ("USERID", 8, 7), ("PASSWORD ===>", 9, 7), ("PF3 = Exit", 14, 6),
             ("NORVANE", 1, 26), ("Enter your", 13, 6), ("MENU", 1, 3), ("AB  ", 9, 21)]
FIELDS = [(8, 21), (8, 25), (9, 21), (1, 1), (5, 35), (13, 3), (24, 80)]
FIELD_OPTIONS = ["0", "32", "16", "1", "17", "64"]
# What the calls leave to the Python methods, or refuse.
ODD_TEXTS = ['""', '"Ä½é"', 'b"L O G O N"', "b'\\xc0'", '"' + "x" * 2000 + '"', "5", "None"]
ODD_WORDS = ["0", "81", "99", "-1", "65535", "65536", "True", "2.0", "None"]
ODD_FLAGS = ["None", "0", "2", '"yes"']
ODD_HANDLES = ["0", "-1", "2", "99", "40000", "65537", "True", "None", "1.5"]


def find_call(rng: random.Random) -> tuple[list[str], dict[str, str]]:
    text, row, col = rng.choice(ON_SCREEN)
    start = rng.choice([[], [1, 1], [row, col], [row, col + 1], [row], [0, 0], [row + 1, 1]])
    if rng.random() < 0.3:
        text = text.lower()
    args = [repr(text)] + [str(n) for n in start]
    keywords = {name: rng.choice(["True", "False"])
                for name in rng.sample(["ignore_case", "blank_is_nul", "anchored"],
                                       rng.randrange(4))}
    if len(args) == 3 and rng.random() < 0.2:
        keywords["col"] = args.pop()
    return args, keywords


def get_field_call(rng: random.Random) -> tuple[list[str], dict[str, str]]:
    args = [str(n) for n in rng.choice(FIELDS)]
    keywords = {}
    if rng.random() < 0.5:
        args.append(rng.choice(FIELD_OPTIONS))
    if rng.random() < 0.2:
        keywords["options"] = rng.choice(FIELD_OPTIONS)
    if rng.random() < 0.1:
        keywords["row"] = args.pop(0)
    return args, keywords


def odd(rng: random.Random, what: str, args: list[str], keywords: dict[str, str]) -> None:
    """Makes one argument of a call odd: another type, range or name."""
    if what == "update":
        args[:] = rng.choice([['"x"'], ["1", "2"], ["None"], []])
        if not args:
            keywords[rng.choice(["force", "forced"])] = rng.choice(ODD_FLAGS)
    elif what == "find" and rng.random() < 0.4:
        args[0] = rng.choice(ODD_TEXTS)
    elif what == "find" and rng.random() < 0.5:
        keywords[rng.choice(["ignore_case", "blank_is_nul", "anchored"])] = rng.choice(ODD_FLAGS)
    elif args:
        args[rng.randrange(len(args))] = rng.choice(ODD_WORDS)


def every_plain_call() -> list[list]:
    """Each text found from the start and from its place with each option,
    each field read with each option."""
    steps = []
    for text, row, col in ON_SCREEN:
        for flag in [None, "ignore_case", "blank_is_nul", "anchored"]:
            for start in [[], [str(row), str(col)]]:
                steps.append(["find", None, [repr(text)] + start, {flag: "True"} if flag else {}])
    for row, col in FIELDS:
        for options in [[]] + [[o] for o in FIELD_OPTIONS]:
            steps.append(["get_field", None, [str(row), str(col)] + options, {}])
    return steps


def random_calls(rng: random.Random, count: int) -> list[list]:
    """[what, handle or None, positional args, keyword args], as Python literals:
    most calls as a program makes them, some odd, some on another handle."""
    steps = []
    for _ in range(count):
        what = rng.choice(["update", "cursor", "find", "find", "get_field", "get_field",
                           "field value"])
        args: list[str] = []
        keywords: dict[str, str] = {}
        if what == "update":
            args = rng.choice([[], [], ["True"], ["False"], ["0"], ["1"]])
        elif what == "find":
            args, keywords = find_call(rng)
        elif what == "get_field":
            args, keywords = get_field_call(rng)
        if rng.random() < 0.2:
            odd(rng, what, args, keywords)
        handle = rng.choice(ODD_HANDLES) if rng.random() < 0.1 else None
        steps.append([what, handle, args, keywords])
        if rng.random() < 0.02:  # the text of another code page, for a while
            steps.append(["encoding", None, [rng.choice(['"cp037"', '"latin-1"'])], {}])
            steps.extend(random_calls(rng, 8))
            steps.append(["encoding", None, ['"cp850"'], {}])
    return steps


def run(env, steps, pure: bool) -> tuple[bool, list[str]]:
    variables = {k: v for k, v in env.child_env().items() if k != "TEZ_PY_PURE"}
    if pure:
        variables["TEZ_PY_PURE"] = "1"
    done = subprocess.run([sys.executable, "-c", RUN], input=json.dumps(steps), env=variables,
                          capture_output=True, text=True, timeout=240, cwd=env.dir)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    return json.loads(lines[0]), lines[1:]


def requests(sim) -> list[tuple]:
    """What reached the emulator, without the connection's numbers and pids."""
    return [(r.function, r.length_in, r.rc_in, r.length_out, r.rc_out, r.data_in, r.data_out)
            for r in sim.requests()]


def first_difference(a: list, b: list) -> str:
    for k, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"first difference at {k}:\n  compiled: {x}\n  Python:   {y}"
    return f"lengths differ: {len(a)} against {len(b)}" if len(a) != len(b) else ""


def test_the_compiled_calls_answer_as_the_python_ones(sim, env):
    rng = random.Random(28)
    # The calls on the session, then on it closed.
    steps = every_plain_call() + random_calls(rng, 400) + [["close", None, [], {}]] + \
        random_calls(rng, 40)
    import tez
    with tez.open() as task, task.allocate(short_name="A") as session:
        session.put_field(8, 21, "Ä½é")  # a value beyond ASCII to read
        session.put_field(9, 21, "AB", pad="nul")  # one with trailing NULs
    sim.clear_log()
    compiled, outcomes = run(env, steps, pure=False)
    compiled_requests = requests(sim)
    sim.clear_log()
    python, python_outcomes = run(env, steps, pure=True)
    python_requests = requests(sim)
    assert not python
    if not compiled:
        assert os.environ.get("TEZ_PY_SPEEDUPS_BUILT") != "1", "the compiled module did not load"
        pytest.skip("no compiled module for this interpreter")
    assert outcomes == python_outcomes, first_difference(outcomes, python_outcomes)
    assert compiled_requests == python_requests, first_difference(compiled_requests,
                                                                  python_requests)
    # Every kind of outcome was met: values and exceptions of each call.
    kinds = {(json.loads(line)[0], json.loads(line)[4].split()[0]) for line in outcomes}
    for wanted in [("find", "tuple"), ("find", "NoneType"), ("find", "BadRowcolError:"),
                   ("get_field", "str"), ("get_field", "BadRowcolError:"),
                   ("get_field", "ArgumentError:"), ("update", "bool"), ("cursor", "tuple"),
                   ("cursor", "NotAllocatedError:"), ("field value", "str")]:
        assert wanted in kinds, wanted
