"""cmake --install puts the package in a folder that python3 searches, from
which it imports and works: the module stripped, with a dist-info that pip
and importlib.metadata read.  The install is staged under DESTDIR, so the
machine's own folders stay untouched."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import section_names

CHECK = """
import importlib.metadata, sys
import numpy as np
import skewmend
assert skewmend.__file__.startswith(sys.argv[1]), skewmend.__file__
assert importlib.metadata.version("skewmend") == skewmend.__version__
page = np.full((30, 40), 255, np.uint8)
assert skewmend.rotate(page, 30.0).shape == (30, 40)
"""


def test_the_installed_package_is_found_and_imports(tmp_path):
    cmake = os.environ.get("SKEWMEND_CMAKE")
    if not cmake:
        pytest.skip("SKEWMEND_CMAKE does not name the build's cmake")
    prefix = Path(os.environ["SKEWMEND_INSTALL_PREFIX"])
    folder = prefix / os.environ["SKEWMEND_PYTHON_INSTALL_DIR"]
    done = subprocess.run(
        [cmake, "--install", os.environ["SKEWMEND_BUILD_DIR"], "--component",
         "python"], env={**os.environ, "DESTDIR": str(tmp_path)},
        capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    staged = tmp_path / folder.relative_to(folder.anchor)
    module = next(staged.glob("skewmend/_skewmend*.so"))
    installed = sorted(str(p.relative_to(staged)) for p in staged.rglob("*")
                       if p.is_file())
    assert sorted(p.name for p in staged.glob("skewmend/*")) == sorted(
        ["__init__.py", "_skewmend.pyi", "py.typed", module.name])
    # What pip removes on uninstalling or upgrading: every file installed.
    record = next(staged.glob("skewmend-*.dist-info/RECORD"))
    assert sorted(line.split(",")[0] for line in
                  record.read_text().splitlines()) == installed
    # Stripped: no debug information and no symbol table beyond the dynamic
    # one.
    sections = section_names(module)
    assert ".dynsym" in sections
    assert [s for s in sections
            if s == ".symtab" or s.startswith(".debug")] == [], sections

    searched = subprocess.run(
        [sys.executable, "-c", "import sys; print('\\n'.join(sys.path))"],
        env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"},
        cwd=tmp_path, capture_output=True, text=True, check=True).stdout.split("\n")
    if prefix == Path(sys.base_prefix) or prefix == Path("/usr/local"):
        assert str(folder) in searched, f"{folder} is not on sys.path"

    environment = {**os.environ, "PYTHONPATH": str(staged)}
    done = subprocess.run([sys.executable, "-c", CHECK, str(staged)],
                          cwd=tmp_path, env=environment, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    done = subprocess.run([sys.executable, "-m", "pip", "list", "--path",
                           str(staged)], capture_output=True, text=True,
                          check=False)
    if "No module named pip" not in done.stderr:
        assert done.returncode == 0, done.stderr
        assert "skewmend" in done.stdout.split(), done.stdout
