"""pip builds the package from a copy of this tree offline, with the
system's setuptools, wheel and pybind11 (--no-build-isolation), into a fresh
virtual environment that sees the system's NumPy, as the README's recipe
does; pip wheel then packs the same build as a wheel."""
import importlib.util
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from conftest import SOURCE_ROOT, section_names
from test_typing import check_caller

CHECK = """
import importlib.metadata, inspect, sys
import numpy as np
import skewmend
assert skewmend.__file__.startswith(sys.prefix), skewmend.__file__
assert importlib.metadata.version("skewmend") == skewmend.__version__
assert "numpy" in importlib.metadata.requires("skewmend")[0]
assert list(inspect.signature(skewmend.deskew).parameters)[:2] == [
    "image", "page"]
page = np.full((30, 40), 255, np.uint8)
assert skewmend.rotate(page, 30.0).shape == (30, 40)
print(skewmend.__version__)
"""


def run(*command, **keywords):
    done = subprocess.run([str(c) for c in command], capture_output=True,
                          text=True, check=False, **keywords)
    assert done.returncode == 0, (
        f"{' '.join(map(str, command))}:\n{done.stdout}\n{done.stderr}")
    return done.stdout


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """The tree copied, a virtual environment with the package installed
    by pip, and the wheel pip wheel made: their folders."""
    for needed in ("pip", "setuptools", "wheel", "pybind11", "ensurepip"):
        if importlib.util.find_spec(needed) is None:
            pytest.skip(f"{needed} is absent for {sys.executable} (Debian: "
                        "python3-pip, python3-venv, python3-pybind11)")
    top = tmp_path_factory.mktemp("pip")
    source, venv, wheels = top / "source", top / "venv", top / "wheels"
    shutil.copytree(SOURCE_ROOT, source, ignore=shutil.ignore_patterns(
        "build*", "dist", ".git", "__pycache__"))
    before = sorted(os.listdir(source))
    # The built tree's package is not on the path: the installed one is.
    environment = {**os.environ, "PYTHONPATH": ""}
    environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    run(sys.executable, "-m", "venv", "--system-site-packages", venv)
    python = venv / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
        source, env=environment)
    run(python, "-m", "pip", "wheel", "--no-build-isolation", "--no-index",
        "--no-deps", "-w", wheels, source, env=environment)
    # pip's and setuptools' files stay in the tree's build folder.
    assert sorted(os.listdir(source)) == sorted(before + ["build"])
    return python, wheels, environment


def test_pip_installs_the_package_and_its_metadata(built):
    python, _, environment = built
    version = run(python, "-c", CHECK, env=environment, cwd="/").strip()
    shown = run(python, "-m", "pip", "show", "-f", "skewmend",
                env=environment)
    assert f"Version: {version}" in shown.splitlines()
    assert "Requires: numpy" in shown.splitlines()
    for file in ("skewmend/__init__.py", "skewmend/_skewmend.pyi",
                 "skewmend/py.typed"):
        assert f"  {file}" in shown.splitlines(), shown


def test_mypy_reads_the_installed_packages_types(built, tmp_path):
    python, _, environment = built
    check_caller(tmp_path, "--python-executable", str(python), **environment)


def test_pip_wheel_holds_the_package_stripped(built, tmp_path):
    python, wheels, environment = built
    version = run(python, "-c", "import skewmend; print(skewmend.__version__)",
                  env=environment, cwd="/").strip()
    wheel, = wheels.glob("*.whl")
    assert wheel.name.startswith(f"skewmend-{version}-cp")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata = archive.read(
            f"skewmend-{version}.dist-info/METADATA").decode()
        module, = [n for n in names if n.startswith("skewmend/_skewmend")
                   and n.endswith(".so")]
        archive.extract(module, tmp_path)
    assert {"skewmend/__init__.py", "skewmend/_skewmend.pyi",
            "skewmend/py.typed"} <= set(names)
    assert f"Version: {version}" in metadata.splitlines()
    assert [s for s in section_names(tmp_path / module)
            if s == ".symtab" or s.startswith(".debug")] == []


def test_pip_uninstalls_every_file(built):
    python, _, environment = built
    site = Path(run(python, "-c", "import skewmend, os; "
                    "print(os.path.dirname(os.path.dirname(skewmend.__file__)))",
                    env=environment, cwd="/").strip())
    run(python, "-m", "pip", "uninstall", "-y", "skewmend", env=environment)
    assert list(site.glob("skewmend*")) == []
