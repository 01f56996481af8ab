"""The tez package's compiled per-screen calls (tez._speedups), built where
a C compiler and Python.h (Debian's python3-dev) are at hand.  Without them
setuptools skips the optional module and the package calls TEZ32 through
ctypes alone; pyproject.toml has the rest of the package's description."""
from setuptools import Extension, setup

setup(ext_modules=[Extension("tez._speedups", ["ext/_speedups.c"], optional=True)])
