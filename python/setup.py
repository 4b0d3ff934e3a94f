# setup.py: builds the zelcompress extension with CMake (this directory's CMakeLists.txt) for pip and setuptools.
#
# pip builds in the checkout, so the engine's sources are found at ../engine. Offline with
# Debian's build tools:  pip install --no-build-isolation ./python
# CMake, a C++20 compiler, Python's headers (python3-dev) and pybind11 (pybind11-dev) are needed.
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def library_version():
    # The one version of the project is kept in the public header.
    with open(os.path.join(HERE, "..", "interface", "compressor_api.h"), encoding="utf-8") as header:
        match = re.search(r"ZelVersionMajor = (\d+), ZelVersionMinor = (\d+)", header.read())
    return "%s.%s" % match.groups()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(
            ["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
             "-DPython3_EXECUTABLE=" + sys.executable],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", build_dir, "--target", "zelcompress_python", "-j", jobs], check=True)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        built = os.path.join(build_dir, "zelcompress", os.path.basename(target))
        self.copy_file(built, target)


setup(
    version=library_version(),
    ext_modules=[CMakeExtension("zelcompress._zelcompress")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
