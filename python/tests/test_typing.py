"""The package's types as callers meet them: signatures that inspect and
help() read, stubs that stubtest holds to the module, and mypy checking a
caller's code with them."""
import inspect
import os
import pydoc
import subprocess
import sys
import typing
from pathlib import Path

import pytest

import skewmend

FUNCTIONS = ["rotate", "deskew", "find_page", "paper_size"]
ALLOWLIST = Path(__file__).with_name("stubtest-allowlist.txt")


@pytest.mark.parametrize("name", FUNCTIONS)
def test_every_parameter_has_a_type_that_resolves(name):
    function = getattr(skewmend, name)
    signature = inspect.signature(function)
    hints = typing.get_type_hints(function)
    for parameter in signature.parameters.values():
        assert parameter.annotation is not inspect.Parameter.empty, parameter
        assert hints[parameter.name] not in (object, typing.Any), parameter
    assert hints["return"] not in (object, typing.Any)
    # help() shows the same signature, types and all (wrapped or not).
    shown = pydoc.render_doc(function, renderer=pydoc.plaintext)
    assert "".join(f"{name}{signature}".split()) in "".join(shown.split())


def test_page_has_the_signature_it_is_called_with():
    signature = inspect.signature(skewmend.Page)
    assert list(signature.parameters) == ["corners", "slant"]
    arguments = signature.bind(corners=((0, 0), (0, 9), (9, 0), (9, 9)),
                               slant=(0, 0))
    page = skewmend.Page(*arguments.args, **arguments.kwargs)
    assert page.right_bottom == (9, 9)
    assert repr(skewmend.Page).startswith("<class 'skewmend.Page'")


def run_mypy(folder, *arguments, **environment):
    """mypy run in a folder of the test's, where it leaves its cache."""
    pytest.importorskip("mypy", reason="mypy (python3-mypy) is absent")
    return subprocess.run(
        [sys.executable, "-m", *arguments], capture_output=True, text=True,
        cwd=folder, env={**os.environ, **environment}, check=False)


def package_folder():
    return str(Path(skewmend.__file__).parents[1])


def test_the_stubs_match_the_module(tmp_path):
    config = tmp_path / "mypy.ini"
    # Only what the package means to export: not the names it imports.
    config.write_text("[mypy]\nimplicit_reexport = False\n")
    done = run_mypy(tmp_path, "mypy.stubtest", "skewmend", "--concise",
                    "--mypy-config-file", str(config),
                    "--allowlist", str(ALLOWLIST),
                    MYPYPATH=package_folder())
    assert done.returncode == 0, done.stdout + done.stderr


# A caller's program, and what mypy says of it line by line: a wrong call is
# an error, a right one gives the types it returns.
CALLER = '''\
import numpy as np
import skewmend
scan = np.zeros((40, 50), np.uint8)
page = skewmend.find_page(scan, dpi=300)
reveal_type(page.corners[0])
reveal_type(skewmend.deskew(scan, page=page, fill=(1, 2, 3)))
skewmend.rotate(scan, "5")
skewmend.deskew(scan, pag=page)
reveal_type(skewmend.paper_size(page))
skewmend.Page(((0, 0), (0, 9), (9, 0)), 5)
'''
SAID = {
    5: 'Revealed type is "Tuple[builtins.int, builtins.int]"',
    6: 'Revealed type is "numpy.ndarray[Any, numpy.dtype[Union[',
    7: 'Argument 2 to "rotate" has incompatible type "str"; expected "float"',
    8: 'Unexpected keyword argument "pag" for "deskew"',
    9: 'Revealed type is "Tuple[builtins.int, builtins.int]"',
    10: 'Argument 2 to "Page" has incompatible type "int"',
}


def check_caller(tmp_path, *arguments, **environment):
    """Runs mypy on CALLER; fails unless it says SAID, line by line."""
    program = tmp_path / "caller.py"
    program.write_text(CALLER)
    done = run_mypy(tmp_path, "mypy", "--no-incremental",
                    "--hide-error-context", *arguments, str(program),
                    **environment)
    said = {}
    for line in done.stdout.splitlines():
        if line.startswith(f"{program.name}:"):  # relative to the folder
            number, message = line[len(f"{program.name}:"):].split(":", 1)
            said[int(number)] = message.split(":", 1)[1].strip()
    for number, expected in SAID.items():
        assert said.get(number, "").startswith(expected), (number, done.stdout)
    assert set(said) == set(SAID), done.stdout


def test_mypy_checks_a_callers_code_with_the_packages_types(tmp_path):
    check_caller(tmp_path, MYPYPATH=package_folder())
