"""Build backend of the tez package: Debian's setuptools, found without a download.

pip builds a package in an isolated environment into which it installs the
backend named in pyproject.toml; with no network that install fails.  So the
package names no requirement, and this in-tree backend takes setuptools and
wheel from the interpreter's own site or, failing that, from Debian's
python3-setuptools and python3-wheel (/usr/lib/python3/dist-packages), and
hands on setuptools' hooks.  It asks for nothing more to be installed.

The hooks run in a copy of the package in a temporary folder, so the build
leaves nothing (build/, tez.egg-info/) in the clone, and the copy records
in tez/_origin.py the clone it came from: the installed package finds the
clone's build/runtime without a variable.
"""
from __future__ import annotations

import contextlib
import os
import shutil
import sys
import tempfile
from pathlib import Path

_DEBIAN_PATHS = ["/usr/lib/python3/dist-packages", "/usr/share/python-wheels"]

try:
    import setuptools.build_meta as _meta
    import wheel  # noqa: F401 - setuptools needs it for building a wheel
except ImportError:
    for _path in _DEBIAN_PATHS:
        if _path not in sys.path:
            sys.path.append(_path)
    for _name in [n for n in sys.modules if n.split(".")[0] in ("setuptools", "wheel")]:
        del sys.modules[_name]
    try:
        import setuptools.build_meta as _meta
        import wheel  # noqa: F401
    except ImportError as _error:
        raise ImportError("building tez needs setuptools and wheel: install the Debian "
                          "packages python3-setuptools and python3-wheel") from _error

# Debian's setuptools reads the options "install_layout" and "prefix_option"
# of the install command, which only Debian's own distutils defines; under
# another Python (pyenv's, a venv of one) they are missing and the build
# fails.  Their unset value keeps the standard layout.
from setuptools.command.install import install as _install

for _option in ("install_layout", "prefix_option"):
    if not hasattr(_install, _option):
        setattr(_install, _option, None)

_PACKAGE = Path(__file__).resolve().parents[1]


@contextlib.contextmanager
def _in_copy():
    """Run a hook in a copy of the package, with tez/_origin.py naming the clone."""
    here = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="tez-build-") as folder:
        copy = Path(folder) / "tez-src"
        shutil.copytree(_PACKAGE, copy, ignore=shutil.ignore_patterns(
            "tests", "build", "*.egg-info", "__pycache__", "_origin.py"))
        clone = _PACKAGE.parents[1]
        if (clone / "CMakeLists.txt").is_file():
            (copy / "tez" / "_origin.py").write_text(
                '"""The clone this package was built from (written by its build backend)."""\n'
                f"SOURCE_DIR = {str(clone)!r}\n")
        os.chdir(copy)
        try:
            yield
        finally:
            os.chdir(here)


def _absolute(folder):
    return os.path.abspath(folder) if folder is not None else None


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_directory, metadata_directory = _absolute(wheel_directory), _absolute(metadata_directory)
    with _in_copy():
        return _meta.build_wheel(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory, config_settings=None):
    sdist_directory = _absolute(sdist_directory)
    with _in_copy():
        return _meta.build_sdist(sdist_directory, config_settings)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    metadata_directory = _absolute(metadata_directory)
    with _in_copy():
        return _meta.prepare_metadata_for_build_wheel(metadata_directory, config_settings)


# An editable install runs from the clone itself, which it then needs.
build_editable = getattr(_meta, "build_editable", None)
prepare_metadata_for_build_editable = getattr(_meta, "prepare_metadata_for_build_editable", None)
if build_editable is None:
    del build_editable, prepare_metadata_for_build_editable


def get_requires_for_build_wheel(config_settings=None):
    """Nothing to install: setuptools and wheel are already at hand."""
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []
