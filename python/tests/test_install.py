"""test_install.py: the README's install command works offline from a copy of the sources, into a fresh virtual environment."""
import os
import shutil
import subprocess
import sys

import pytest

SOURCE_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def test_pip_install_into_a_virtual_environment(tmp_path):
    if shutil.which("cmake") is None:
        pytest.fail("cmake is needed to build the package")
    checkout = tmp_path / "checkout"
    # The package needs only these directories of a checkout.
    for part in ("engine", "interface", "python"):
        shutil.copytree(os.path.join(SOURCE_ROOT, part), checkout / part,
                        ignore=shutil.ignore_patterns("build", "__pycache__", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)  # the build tree's package must not stand in for the installed one
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q", "./python"],
                   cwd=checkout, env=env, check=True)
    check = ("import zelcompress, sys\n"
             "data = b'installed ' * 1000\n"
             "assert zelcompress.decompress(zelcompress.compress(data, mode='text')) == data\n"
             "print(zelcompress.__file__)\n")
    where = subprocess.run([python, "-c", check], cwd=tmp_path, env=env, check=True,
                           capture_output=True, text=True).stdout.strip()
    assert where.startswith(str(venv)), where
