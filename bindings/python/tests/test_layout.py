"""The package against the C headers: record layouts, result codes, and where
the library is found."""
from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

import tez
from tez import _native, _types
from conftest import RUNTIME_DIR, SOURCE_DIR

INCLUDE = SOURCE_DIR / "include"


@pytest.mark.skipif(shutil.which("cc") is None, reason="no C compiler")
def test_records_have_the_c_layout(env):
    """A C program built against tez/tez_types.h prints every record's size
    and field offsets; the ctypes structures must agree."""
    lines = []
    for c_name, structure in _types.RECORDS.items():
        lines.append(f'printf("{c_name} %zu\\n", sizeof({c_name}));')
        for field, _ in structure._fields_:
            lines.append(f'printf("{c_name}.{field} %zu\\n", offsetof({c_name}, {field}));')
    program = env.dir / "layout.c"
    program.write_text("#include <stdio.h>\n#include <stddef.h>\n#include <tez/tez_types.h>\n"
                       "int main(void) {\n" + "\n".join(lines) + "\nreturn 0;\n}\n")
    subprocess.run(["cc", "-I", str(INCLUDE), "-o", str(env.dir / "layout"), str(program)],
                   check=True)
    printed = dict(line.split() for line in
                   subprocess.run([str(env.dir / "layout")], check=True, capture_output=True,
                                  text=True).stdout.splitlines())
    ours = {}
    for c_name, structure in _types.RECORDS.items():
        ours[c_name] = str(ctypes.sizeof(structure))
        for field, _ in structure._fields_:
            ours[f"{c_name}.{field}"] = str(getattr(structure, field).offset)
    assert ours == printed


def test_result_codes_match_the_header():
    header = (INCLUDE / "tez" / "tez_codes.h").read_text()
    defined = {int(value): name for name, value in
               re.findall(r"#define (TEZ_[A-Z0-9_]+)\s+\\?\s*\(?(-?\d+)\)?", header)
               if not name.startswith("TEZ_ROUTINE_")}
    assert set(tez.errors.CODE_NAMES) == set(defined)
    for code, name in tez.errors.CODE_NAMES.items():
        assert re.search(rf"#define {name}\s+\\?\s*\(?{code}\)?", header), name
        if code < 0:
            assert tez.errors.error_class(code).name == name


def test_every_export_of_the_header_has_a_prototype():
    declared = set()
    for header in ("tez.h", "tez_compat.h", "teztrc.h"):
        text = (INCLUDE / "tez" / header).read_text()
        declared |= set(re.findall(r"TEZ_PUBLIC [^;(]*?TEZAPI\s+(\w+)\s*\(", text))
    prototypes = set(_native.TEZ32_CALLS) | set(_native.TEZTRC32_CALLS)
    assert declared - prototypes == set()


def test_the_runtime_directory_comes_first(env):
    assert tez.library_path() == os.path.realpath(RUNTIME_DIR / "libtez32.so")
    assert tez.library_path("libteztrc32.so") == os.path.realpath(RUNTIME_DIR / "libteztrc32.so")


def test_a_missing_library_names_the_places_tried(env):
    empty = env.dir / "empty"
    empty.mkdir()
    script = textwrap.dedent(f"""
        import sys, tez
        from tez import _native
        _native._source_runtime = lambda: __import__("pathlib").Path({str(empty)!r})
        try:
            tez.open()
        except tez.LibraryNotFoundError as error:
            assert isinstance(error, ImportError) and isinstance(error, tez.TezError)
            print(error)
        """)
    child = dict(env.child_env(), TEZ_RUNTIME_DIR=str(empty), LD_LIBRARY_PATH="")
    run = subprocess.run([sys.executable, "-c", script], env=child, capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    if not run.stdout:
        pytest.skip("a libtez32.so is installed on this machine")
    message = run.stdout
    assert message.startswith("libtez32.so not found; tried: " + str(empty / "libtez32.so"))
    assert "libtez32.so (system loader)" in message and "/usr/lib/tez/libtez32.so" in message
    assert "Set TEZ_RUNTIME_DIR" in message
