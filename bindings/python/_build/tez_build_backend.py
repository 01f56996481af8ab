"""Build backend of the tez package: Debian's setuptools, found without a download.

pip builds a package in an isolated environment into which it installs the
backend named in pyproject.toml; with no network that install fails.  So the
package names no requirement, and this in-tree backend takes setuptools and
wheel from the interpreter's own site or, failing that, from Debian's
python3-setuptools and python3-wheel (/usr/lib/python3/dist-packages), and
hands on setuptools' hooks.  It asks for nothing more to be installed.
"""
from __future__ import annotations

import sys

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

build_wheel = _meta.build_wheel
build_sdist = _meta.build_sdist
prepare_metadata_for_build_wheel = _meta.prepare_metadata_for_build_wheel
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
