"""Builds the Python package skewmend for pip (see pyproject.toml): the
Python half from python/skewmend, the native half built by CMake from this
tree and installed stripped, as `cmake --install --component python` does.

CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default: one a core);
SKEWMEND_CMAKE_ARGS adds arguments to the CMake configure, e.g.
"-DCMAKE_CXX_COMPILER=clang++"."""
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# setuptools' folders under build/, beside CMake's, not in the tree.
BUILD = "build/pip"


def project(field):
    """A field of the project() call in CMakeLists.txt, the one place of the
    version."""
    text = (ROOT / "CMakeLists.txt").read_text()
    call = re.search(r"^project\(skewmend\b(.*?)\)", text, re.S | re.M)
    found = call and re.search(field + r'\s+("[^"]*"|\S+)', call.group(1))
    if not found:
        sys.exit(f"no {field} in the project() call of CMakeLists.txt")
    return found.group(1).strip('"')


def python_section():
    """The README's section on the Python package, as its description."""
    readme = (ROOT / "README.md").read_text()
    found = re.search(r"^## From Python\n.*?(?=^## )", readme, re.S | re.M)
    return found.group(0) if found else ""


class CMakeBuild(build_ext):
    """Configures the tree for the module alone, builds it, and installs
    it into a staging folder, from which it goes where setuptools wants
    it."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if not cmake:
            sys.exit("building skewmend needs CMake 3.18 or later "
                     "(Debian: apt-get install cmake)")
        build = Path(self.build_temp).resolve() / "cmake"
        staging = Path(self.build_temp).resolve() / "staging"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build),
            # The release's objects (-O2, as RelWithDebInfo builds the
            # library), without debug information.
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
            "-DSKEWMEND_PYTHON=ON", "-DSKEWMEND_TESTS=OFF",
            "-DSKEWMEND_TOOLS=OFF", "-DSKEWMEND_BENCH=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DSKEWMEND_PYTHON_INSTALL_DIR=site",
        ]
        try:
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake looks for pybind11-dev's own
        configure += shlex.split(os.environ.get("SKEWMEND_CMAKE_ARGS", ""))
        jobs = [] if "CMAKE_BUILD_PARALLEL_LEVEL" in os.environ else [
            "--parallel", str(os.cpu_count() or 1)]
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build), "--target",
                        "skewmend_python", *jobs], check=True)
        subprocess.run([cmake, "--install", str(build), "--component",
                        "python", "--prefix", str(staging)], check=True)
        built = staging / "site" / "skewmend" / Path(
            self.get_ext_filename(ext.name)).name
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


os.makedirs(ROOT / BUILD, exist_ok=True)
setup(
    name="skewmend",
    version=project("VERSION"),
    description=project("DESCRIPTION"),
    long_description=python_section(),
    long_description_content_type="text/markdown",
    license="MIT",
    python_requires=">=3.9",
    install_requires=["numpy>=1.21"],
    packages=["skewmend"],
    package_dir={"": "python"},
    package_data={"skewmend": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("skewmend._skewmend", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    options={"build": {"build_base": BUILD},
             "egg_info": {"egg_base": BUILD}},
)
