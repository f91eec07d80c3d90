# Cross-compiles with Debian's GNU cross compiler (g++-TRIPLET) for the
# CPython of a foreign Debian tree, as .ci/foreign does:
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake
#     -DPELORAND_TRIPLET=s390x-linux-gnu -DPELORAND_TREE=/path/to/tree
#     -DPELORAND_PYTHON=/path/to/tree/usr/bin/python3.14
#
# The interpreter must run on this machine (qemu-user through binfmt_misc):
# the build reads its version, headers and suffix from it.

if(NOT PELORAND_TRIPLET OR NOT PELORAND_TREE)
  message(FATAL_ERROR "debian-cross.cmake needs -DPELORAND_TRIPLET= and -DPELORAND_TREE=")
endif()
# try_compile projects read this file again, with only these passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELORAND_TRIPLET PELORAND_TREE)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PELORAND_TRIPLET}")
set(CMAKE_CXX_COMPILER "${PELORAND_TRIPLET}-g++")

# Debian's pyconfig.h includes <TRIPLET/python3.X/pyconfig.h>. A folder holding
# only a link to the tree's TRIPLET headers resolves that; the tree's whole
# usr/include would put its C library's headers before the cross compiler's.
set(_multiarch "${CMAKE_BINARY_DIR}/multiarch-include")
file(MAKE_DIRECTORY "${_multiarch}")
file(CREATE_LINK "${PELORAND_TREE}/usr/include/${PELORAND_TRIPLET}"
     "${_multiarch}/${PELORAND_TRIPLET}" SYMBOLIC)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${_multiarch}")
