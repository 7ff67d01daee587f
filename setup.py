"""Builds the vostrel extension module with CMake and installs it.

    pip install --no-build-isolation .

uses the interpreter's own setuptools and needs no network access.
"""

import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        source_dir = os.path.dirname(os.path.abspath(__file__))
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", source_dir, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DVOSTREL_BUILD_TESTS=OFF", "-DVOSTREL_BUILD_BENCH=OFF",
        ])
        build = ["cmake", "--build", build_dir, "--target", "vostrel_python"]
        # CMake reads CMAKE_BUILD_PARALLEL_LEVEL itself; otherwise use every core.
        if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
            build += ["-j", str(os.cpu_count() or 1)]
        subprocess.check_call(build)
        built = os.path.join(build_dir, "python", "vostrel" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="vostrel",
    version="0.1.0",
    description="Clifford+T circuit simulation with stabilizer decompositions in CH form",
    ext_modules=[CMakeExtension("vostrel")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.11,<3.12",
    zip_safe=False,
)
