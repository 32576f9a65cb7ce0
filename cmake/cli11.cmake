# CLI11, the command-line parser of our commands (Debian's libcli11-dev), as
# the target CLI11::CLI11, in the native build and in the Windows cross build
# alike, so that navtrak-fly reads its arguments the same way on both.
#
# CLI11 is headers only, and they include nothing but the C++ standard
# library, so the cross build uses the build machine's copy. Their folder,
# /usr/include, is not put on the cross build's include path: it would put the
# build machine's C library before mingw-w64's. A folder of the build tree
# that holds only CLI/ is.
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 2.1 REQUIRED CONFIG)
  return()
endif()

find_path(NAVTRAK_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT NAVTRAK_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI/CLI.hpp not found: navtrak-fly needs Debian's libcli11-dev "
                      "(run scripts/setup.sh as root)")
endif()
set(NAVTRAK_CLI11_STAGED ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${NAVTRAK_CLI11_STAGED})
file(CREATE_LINK ${NAVTRAK_CLI11_INCLUDE_DIR}/CLI ${NAVTRAK_CLI11_STAGED}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${NAVTRAK_CLI11_STAGED})
