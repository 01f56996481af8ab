"""pip installs the package without a network, with its default build
isolation: into a fresh virtual environment of Debian's Python, and with the
pip on PATH into a target folder; with its compiled per-screen calls where
the interpreter's Python.h and a C compiler are there.  The installed
package then logs on to the simulated host.  Everything goes into the
test's own folder."""
from __future__ import annotations

import os
import shutil
import subprocess
import textwrap

import pytest

from conftest import PACKAGE_DIR, RUNTIME_DIR

LOG_ON = textwrap.dedent("""
    import tez
    with tez.open() as task, task.allocate(short_name="A") as host:
        host.field_at(8, 20).value, host.field_at(9, 20).value = "DEMO", "SECRET"
        host.send(tez.Key.ENTER)
        print(tez.__file__, host.match({"menu": ("MENU", 1, 3)}))
    """)


def copy_of_package(env):
    """The package's sources in the test folder: the build writes beside them."""
    source = env.dir / "src"
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns("tests", "__pycache__",
                                                                       "build", "*.egg-info"))
    return source


def offline(env, **extra: str) -> dict[str, str]:
    variables = {k: v for k, v in env.child_env().items() if k != "PYTHONPATH"}
    # Any index is out of reach, as on a machine without network.
    variables.update(TEZ_TEST_DIR=str(env.dir), PIP_NO_INDEX="1", PIP_INDEX_URL="http://127.0.0.1:9/simple",
                     PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
    return variables


COMPILED_CALLS = textwrap.dedent("""
    import os, shutil, sysconfig
    from tez import _api
    buildable = os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) and \\
        shutil.which((sysconfig.get_config_var("CC") or "cc").split()[0]) is not None
    print(buildable, getattr(_api._speedups, "__file__", None))
    """)


def run(command, env_vars) -> str:
    """Run a command in the test folder (python -c would import from the current folder)."""
    done = subprocess.run(command, env=env_vars, capture_output=True, text=True, timeout=240,
                          cwd=env_vars["TEZ_TEST_DIR"])
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


@pytest.mark.skipif(not os.path.exists("/usr/bin/python3"), reason="no Debian Python")
def test_pip_install_into_a_fresh_venv(sim, env):
    venv = env.dir / "venv"
    made = subprocess.run(["/usr/bin/python3", "-m", "venv", str(venv)], capture_output=True)
    if made.returncode != 0:
        pytest.skip("python3-venv is not installed")
    variables = offline(env)
    run([str(venv / "bin" / "pip"), "install", str(copy_of_package(env))], variables)
    out = run([str(venv / "bin" / "python"), "-c", LOG_ON], variables)
    assert out.startswith(str(venv)) and out.endswith(" menu\n")
    buildable, compiled = run([str(venv / "bin" / "python"), "-c", COMPILED_CALLS],
                              variables).split()
    assert compiled.startswith(str(venv)) if buildable == "True" else compiled == "None"
    # TEZ installed into the same prefix is found there without TEZ_RUNTIME_DIR.
    if shutil.which("cmake") is None or not (RUNTIME_DIR.parent / "cmake_install.cmake").exists():
        return
    run(["cmake", "--install", str(RUNTIME_DIR.parent), "--prefix", str(venv)], variables)
    del variables["TEZ_RUNTIME_DIR"]
    out = run([str(venv / "bin" / "python"), "-c", textwrap.dedent("""
        import tez
        with tez.open() as task, task.allocate(short_name="A") as host:
            print(host.match({"menu": ("MENU", 1, 3)}), tez.library_path())
        """)], variables)
    where = out.split()[1]
    assert out.startswith("menu ") and where.startswith(os.path.realpath(venv) + "/lib/")
    # TEZ_RUNTIME_DIR naming the runtime folder PREFIX/lib/tez finds the library beside it.
    runtime = os.path.join(os.path.dirname(where), "tez")
    if os.path.isdir(runtime):
        found = run([str(venv / "bin" / "python"), "-c", "import tez; print(tez.library_path())"],
                    dict(variables, TEZ_RUNTIME_DIR=runtime))
        assert found.strip() == where


@pytest.mark.skipif(not os.path.exists("/usr/bin/python3"), reason="no Debian Python")
def test_installed_from_the_clone_it_finds_the_clones_build_and_leaves_nothing(sim, env):
    venv = env.dir / "venv"
    if subprocess.run(["/usr/bin/python3", "-m", "venv", str(venv)],
                      capture_output=True).returncode != 0:
        pytest.skip("python3-venv is not installed")
    if not (PACKAGE_DIR.parents[1] / "build" / "runtime" / "libtez32.so").exists() or \
            RUNTIME_DIR.resolve() != (PACKAGE_DIR.parents[1] / "build" / "runtime").resolve():
        pytest.skip("the build under test is not the clone's build/runtime")
    before = sorted(p.name for p in PACKAGE_DIR.iterdir())
    variables = offline(env)
    run([str(venv / "bin" / "pip"), "install", str(PACKAGE_DIR)], variables)
    assert sorted(p.name for p in PACKAGE_DIR.iterdir()) == before  # no build/, no tez.egg-info/
    del variables["TEZ_RUNTIME_DIR"]
    out = run([str(venv / "bin" / "python"), "-c", LOG_ON + "print(tez.library_path())"],
              variables)
    assert out.startswith(str(venv)) and " menu\n" in out
    assert out.split("\n")[1] == str((RUNTIME_DIR / "libtez32.so").resolve())


@pytest.mark.skipif(shutil.which("pip") is None, reason="no pip on PATH")
def test_pip_on_path_installs_into_a_target(sim, env):
    target = env.dir / "target"
    variables = offline(env)
    run(["pip", "install", "--target", str(target), str(copy_of_package(env))], variables)
    python = os.path.join(os.path.dirname(shutil.which("pip")), "python3")
    out = run([python if os.path.exists(python) else "python3", "-c", LOG_ON],
              dict(variables, PYTHONPATH=str(target)))
    assert out.startswith(str(target)) and out.endswith(" menu\n")
