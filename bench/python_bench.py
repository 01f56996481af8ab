#!/usr/bin/env python3
"""The Python binding against the C calls for the same loop: a refresh
check, the cursor, a text found, a field read (Session.update, .cursor,
.find, .get_field against TEZ_PsUpdate, TEZ_PsGetCursor, TEZ_PsScan,
TEZ_PsGetField), on one session of an in-process HLLAPI provider that
answers at once.  Both sides run in each round, in this process, on the
same session; printed: min and median of the per-round ratio.  A second
row gives the same four C calls made bare through ctypes (prebound, the
session's own words and buffer passed): the floor of any ctypes binding.
The binding's row measures what the package uses: its compiled calls where
the build tree made them (runtime/python/), else ctypes; the last line says
which (TEZ_PY_PURE=1 measures the ctypes path).

    python3 bench/python_bench.py BUILD_DIR [--provider LIB] [--rounds N] [--ops N]

BUILD_DIR is a build tree (its runtime/ and tests/fixtures/); the C loop
(bench/python_loop.c) is compiled with cc into a temporary folder.  The
registry store, session table and lock folder are the run's own.
"""
from __future__ import annotations

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
GOAL = "at most 3"


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path, help="the build tree")
    parser.add_argument("--provider", type=Path, help="the HLLAPI provider library "
                        "(default: BUILD/tests/fixtures/libtezprovider_enh.so)")
    parser.add_argument("--rounds", type=int, default=9, help="rounds (at least 5)")
    parser.add_argument("--ops", type=int, default=20000)
    return parser.parse_args()


def private_setup(folder: Path, provider: Path, runtime: Path) -> None:
    registry = folder / "registry.reg"
    comm = r"SOFTWARE\Norvane\TEZ\CurrentVersion\Comminfo\TEZ Comm"
    registry.write_text("\n".join([
        "Windows Registry Editor Version 5.00", "",
        f"[HKEY_LOCAL_MACHINE\\{comm}]", '"CommV"="1"', f'"CommVDll"="{provider}"',
        '"EmType"="3270"', '"Trace"="OFF"', ""]))
    (folder / "locks").mkdir(mode=0o700)
    os.environ.update(TEZ_REGISTRY=str(registry), TEZ_RUNTIME_DIR=str(runtime),
                      TEZ_SESSION_TABLE=f"tezpybench-{os.getpid()}",
                      TEZ_LOCK_DIR=str(folder / "locks"), TEZ_MSGBOX="none")


def compile_loop(folder: Path) -> Path:
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        sys.exit("python_bench: no C compiler (cc) for the C side")
    library = folder / "libtezpy_loop.so"
    subprocess.run([compiler, "-O2", "-shared", "-fPIC", "-I", str(SOURCE / "include"),
                    str(HERE / "python_loop.c"), "-o", str(library)], check=True)
    return library


def main() -> int:
    args = arguments()
    args.rounds = max(args.rounds, 5)
    runtime = (args.build / "runtime").resolve()
    provider = (args.provider or args.build / "tests" / "fixtures" /
                "libtezprovider_enh.so").resolve()
    if not provider.exists():
        sys.exit(f"python_bench: no provider at {provider} (build the tests, or --provider)")
    folder = Path(tempfile.mkdtemp(prefix="tezpybench."))
    try:
        private_setup(folder, provider, runtime)
        sys.path.insert(0, str(SOURCE / "bindings" / "python"))
        import tez
        from tez import _native
        _native.tez32()  # loaded with its symbols global: the C loop links against them
        loop_c = ctypes.CDLL(str(compile_loop(folder)))
        loop_c.tezpy_loop.argtypes = [ctypes.c_int16, ctypes.c_int32]
        loop_c.tezpy_loop.restype = ctypes.c_int64
        set_screen = getattr(ctypes.CDLL(str(provider)), "instant_set_screen", None)
        if set_screen is not None:
            # The instant provider's screen: an input field at row 2, column
            # 7, and READY in row 3, as the test provider shows them.
            screen = bytearray(b" " * 1920)
            screen[86], screen[100] = 0xC0, 0xE0
            screen[87:91] = b"DATA"
            screen[165:170] = b"READY"
            set_screen(bytes(screen), len(screen))
        with tez.open() as task, task.allocate(short_name="A") as session:
            if session.find("READY") is None or session.get_field(2, 8) is None:
                sys.exit("python_bench: the provider's screen has no READY")

            def python_side(n: int) -> float:
                update, find, get_field = session.update, session.find, session.get_field
                started = time.perf_counter()
                for _ in range(n):
                    update()
                    session.cursor
                    find("READY")
                    get_field(2, 8)
                return (time.perf_counter() - started) / n

            # The four calls as the binding makes them, without the binding.
            fast = _native.fast
            ps_update, ps_get_cursor = fast.TEZ_PsUpdate, fast.TEZ_PsGetCursor
            ps_scan, ps_get_field = fast.TEZ_PsScan, fast.TEZ_PsGetField
            handle, row, col = session.handle, session._row_ref, session._col_ref
            buffer, length = session._field_ref, session._length_ref

            def ctypes_side(n: int) -> float:
                started = time.perf_counter()
                for _ in range(n):
                    ps_update(handle, 0)
                    ps_get_cursor(handle, row, col)
                    ps_scan(handle, b"READY", 5, row, col, 0)
                    ps_get_field(handle, 2, 8, buffer, length, 0x20)
                return (time.perf_counter() - started) / n

            def c_side(n: int) -> float:
                started = time.perf_counter()
                loop_c.tezpy_loop(session.handle, n)
                return (time.perf_counter() - started) / n

            python_side(1000), ctypes_side(1000), c_side(1000)  # warm the paths
            # A round alternates the two sides in short slices and takes each
            # side's median slice, so that what else the machine does (a
            # preemption lasts longer than a slice) meets neither side alone.
            ratios, py_times, c_times = [], [], []
            bare_ratios, bare_times = [], []
            slices = 21
            for _ in range(args.rounds):
                p, b, c = [], [], []
                for _ in range(slices):
                    p.append(python_side(args.ops // slices))
                    b.append(ctypes_side(args.ops // slices))
                    c.append(c_side(args.ops // slices))
                py_times.append(statistics.median(p))
                bare_times.append(statistics.median(b))
                c_times.append(statistics.median(c))
                ratios.append(py_times[-1] / c_times[-1])
                bare_ratios.append(bare_times[-1] / c_times[-1])
        print("| what | against | Python / C (min / median) | Python | C | goal |")
        print("|---|---|---|---|---|---|")
        print(f"| Python loop (update, cursor, find, get_field), instant provider | the same "
              f"C calls | {min(ratios):.2f} / {statistics.median(ratios):.2f} | "
              f"{statistics.median(py_times) * 1e9:.0f} ns | "
              f"{statistics.median(c_times) * 1e9:.0f} ns | {GOAL} |")
        print(f"| the same four calls bare through ctypes (the floor) | the same C calls | "
              f"{min(bare_ratios):.2f} / {statistics.median(bare_ratios):.2f} | "
              f"{statistics.median(bare_times) * 1e9:.0f} ns | "
              f"{statistics.median(c_times) * 1e9:.0f} ns | |")
        print("ratios per round:", " ".join(f"{r:.2f}" for r in ratios)) if os.environ.get("TEZ_BENCH_VERBOSE") else None
        compiled = tez._api._speedups
        print(f"(provider {provider.name}, {args.rounds} rounds of {args.ops} loops, "
              f"libtez32.so from {_native.library_path()}, per-screen calls "
              f"{'compiled: ' + compiled.__file__ if compiled else 'through ctypes'})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
