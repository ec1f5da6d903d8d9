"""cmake --install puts the module in a folder that python3 searches, from
which it imports and works.  The install is staged under DESTDIR, so the
machine's own folders stay untouched."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

CHECK = """
import sys
import numpy as np
import skewmend
assert skewmend.__file__.startswith(sys.argv[1]), skewmend.__file__
page = np.full((30, 40), 255, np.uint8)
assert skewmend.rotate(page, 30.0).shape == (30, 40)
"""


def test_the_installed_module_is_found_and_imports(tmp_path):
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
    assert [p.name for p in staged.iterdir()] == [
        next(staged.glob("skewmend*.so")).name]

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
