"""Prints the package folder, relative to PREFIX, that this interpreter
searches for modules installed under PREFIX.

Debian's python3 looks in /usr/local/lib/python3.X/dist-packages and
/usr/lib/python3/dist-packages; another prefix gets the folder the
interpreter's own scheme names, to be put on PYTHONPATH.

    python3 site_dir.py PREFIX
"""
import os
import site
import sys
import sysconfig


def site_dir(prefix):
    prefix = os.path.normpath(os.path.abspath(prefix))
    for searched in site.getsitepackages():
        relative = os.path.relpath(searched, prefix)
        # /usr/local/lib/... lies under /usr too, but belongs to /usr/local.
        if relative.split(os.sep)[0] == "lib":
            return relative
    scheme = "posix_prefix" if os.name == "posix" else "nt"
    folder = sysconfig.get_path(
        "platlib", scheme, vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(folder, prefix)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    print(site_dir(sys.argv[1]).replace(os.sep, "/"))
