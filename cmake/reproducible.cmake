# Reproducible builds: the same source gives the same files whatever folder it
# is built in. The compilers write the source and build folders into debug
# data, into __FILE__ and (through the debug data) into the Linux build ID;
# both are mapped to ".", so that a debugger started at the root of the
# source tree finds the sources (elsewhere: gdb's "directory ROOT"). The build
# folder is mapped last, so that it wins when it lies inside the source
# folder. The release zip gets fixed dates, modes and order in
# cmake/release.cmake, the Windows DLL no time stamp in
# cmake/mingw-w64-x86_64.cmake.
include_guard(GLOBAL)

add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
