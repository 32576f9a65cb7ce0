# The release: the fat-plug-in folder release/Navtrak/ with the Linux and the
# Windows Navtrak.xpl and the pilots' README.txt, and its zip,
# release/Navtrak-<version>.zip, both made by the target navtrak-package
# (part of the default build). The Windows files come from a cross build with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake) of this same source tree, driven
# from here as an external project in <build>/windows/; it also builds the
# stand-in simulator for Windows (XPLM_64.dll, navtrak-fly.exe) that the tests
# run under Wine. Included by the top-level CMakeLists.txt, after the targets.
#
# macOS: the settings of a macOS build are in src/CMakeLists.txt (Mach-O
# bundle, -undefined dynamic_lookup, exported-symbols list, mac_x64); this
# release, made on Linux, has no mac_x64 folder.
include_guard(GLOBAL)

# The cross build includes this file too: it makes no release of its own.
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
# A sanitized .xpl is linked to the sanitizer runtimes and is never shipped.
if(NAVTRAK_SANITIZE)
  message(STATUS "Release folder, Windows build and artifact checks: not in a sanitized build")
  return()
endif()

# Every script a person types is committed executable (a check of the
# source tree, in every unsanitized build that has the tests).
if(NAVTRAK_TESTS)
  set(check_sources ${PROJECT_SOURCE_DIR}/tests/artifacts/check-sources.sh)
  add_test(NAME artifacts.sources.run-bits
    COMMAND bash ${check_sources} run-bits ${PROJECT_SOURCE_DIR})
  add_test(NAME artifacts.sources.run-bits-refuses COMMAND bash ${check_sources} run-bits-refuses)
  set_tests_properties(artifacts.sources.run-bits artifacts.sources.run-bits-refuses
    PROPERTIES LABELS "artifacts;sources" TIMEOUT 60)
endif()

option(NAVTRAK_WINDOWS
  "Cross-build Navtrak for Windows with mingw-w64, package both platforms, test under Wine" ON)
if(NOT NAVTRAK_WINDOWS)
  message(WARNING "NAVTRAK_WINDOWS is OFF: no Windows build, no release folder, and none of "
                  "the artifact and Wine tests")
  return()
endif()

set(NAVTRAK_MINGW x86_64-w64-mingw32)
foreach(tool g++-win32 dlltool objcopy objdump)
  string(MAKE_C_IDENTIFIER "NAVTRAK_MINGW_${tool}" var)
  string(TOUPPER ${var} var)
  find_program(${var} ${NAVTRAK_MINGW}-${tool})
  if(NOT ${var})
    message(FATAL_ERROR
      "${NAVTRAK_MINGW}-${tool} not found: the Windows build needs Debian's mingw-w64 "
      "(run scripts/setup.sh as root, which installs the packages of "
      "scripts/debian-packages.txt), or configure with -DNAVTRAK_WINDOWS=OFF")
  endif()
endforeach()
find_program(NAVTRAK_OBJCOPY objcopy REQUIRED)
find_program(NAVTRAK_ZIP zip)
if(NOT NAVTRAK_ZIP)
  message(FATAL_ERROR "zip not found: the release zip needs Debian's zip (run scripts/setup.sh "
                      "as root), or configure with -DNAVTRAK_WINDOWS=OFF")
endif()

# --- the Windows cross build ------------------------------------------------

include(ExternalProject)
# The cross build treats warnings as this build does.
if(CMAKE_COMPILE_WARNING_AS_ERROR)
  set(NAVTRAK_WIN_WARNING_AS_ERROR ON)
else()
  set(NAVTRAK_WIN_WARNING_AS_ERROR OFF)
endif()
set(NAVTRAK_WIN_DIR ${CMAKE_BINARY_DIR}/windows)
set(NAVTRAK_WIN_XPL ${NAVTRAK_WIN_DIR}/Navtrak/win_x64/Navtrak.xpl)
set(NAVTRAK_WIN_FLY ${NAVTRAK_WIN_DIR}/bin/navtrak-fly.exe)
set(NAVTRAK_WIN_XPLM ${NAVTRAK_WIN_DIR}/bin/XPLM_64.dll)
ExternalProject_Add(navtrak_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${NAVTRAK_WIN_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DNAVTRAK_TESTS=OFF
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${NAVTRAK_WIN_WARNING_AS_ERROR}
  # The sources are this tree's: the cross build's own build tool decides
  # what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${NAVTRAK_WIN_XPL} ${NAVTRAK_WIN_FLY} ${NAVTRAK_WIN_XPLM}
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

# --- the release folder and its zip ---------------------------------------------

set(NAVTRAK_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(NAVTRAK_RELEASE_FOLDER ${NAVTRAK_RELEASE_DIR}/Navtrak)
set(NAVTRAK_RELEASE_ZIP ${NAVTRAK_RELEASE_DIR}/Navtrak-${PROJECT_VERSION}.zip)
set(NAVTRAK_RELEASE_LIN_XPL ${NAVTRAK_RELEASE_FOLDER}/lin_x64/Navtrak.xpl)
set(NAVTRAK_RELEASE_WIN_XPL ${NAVTRAK_RELEASE_FOLDER}/win_x64/Navtrak.xpl)
set(NAVTRAK_PILOT_README ${PROJECT_SOURCE_DIR}/packaging/README.txt)
# The same source gives the same zip, byte for byte, whoever builds it and
# wherever: the files get fixed modes and this fixed date (the time zone is
# UTC), zip stores no owner, access time or other extra field (-X) and no
# folder entry (-D), and the entries come in a fixed order. The Windows copy
# made by objcopy gets the PE time stamp 0, as the linker writes it
# (cmake/mingw-w64-x86_64.cmake).
set(NAVTRAK_RELEASE_MTIME 200001010000.00)
set(NAVTRAK_RELEASE_ENTRIES Navtrak/README.txt Navtrak/lin_x64/Navtrak.xpl Navtrak/win_x64/Navtrak.xpl)

# The shipped files lose their debugging sections (which also name this
# machine's folders); symbols, imports and exports stay as built. The folder
# is made afresh, so that nothing stale is zipped.
add_custom_command(
  OUTPUT ${NAVTRAK_RELEASE_ZIP} ${NAVTRAK_RELEASE_LIN_XPL} ${NAVTRAK_RELEASE_WIN_XPL}
         ${NAVTRAK_RELEASE_FOLDER}/README.txt
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NAVTRAK_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory
          ${NAVTRAK_RELEASE_FOLDER}/lin_x64 ${NAVTRAK_RELEASE_FOLDER}/win_x64
  COMMAND ${NAVTRAK_OBJCOPY} --strip-debug $<TARGET_FILE:navtrak> ${NAVTRAK_RELEASE_LIN_XPL}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
          ${NAVTRAK_MINGW_OBJCOPY} --strip-debug ${NAVTRAK_WIN_XPL} ${NAVTRAK_RELEASE_WIN_XPL}
  COMMAND ${CMAKE_COMMAND} -E copy ${NAVTRAK_PILOT_README} ${NAVTRAK_RELEASE_FOLDER}/README.txt
  COMMAND chmod 0644 ${NAVTRAK_RELEASE_FOLDER}/README.txt
  COMMAND chmod 0755 ${NAVTRAK_RELEASE_LIN_XPL} ${NAVTRAK_RELEASE_WIN_XPL}
  COMMAND ${CMAKE_COMMAND} -E chdir ${NAVTRAK_RELEASE_DIR}
          ${CMAKE_COMMAND} -E env TZ=UTC touch -t ${NAVTRAK_RELEASE_MTIME} ${NAVTRAK_RELEASE_ENTRIES}
  COMMAND ${CMAKE_COMMAND} -E chdir ${NAVTRAK_RELEASE_DIR}
          ${CMAKE_COMMAND} -E env TZ=UTC ${NAVTRAK_ZIP} -q -X -D ${NAVTRAK_RELEASE_ZIP}
          ${NAVTRAK_RELEASE_ENTRIES}
  DEPENDS navtrak $<TARGET_FILE:navtrak> ${NAVTRAK_WIN_XPL} ${NAVTRAK_PILOT_README}
  COMMENT "Release folder release/Navtrak/ and release/Navtrak-${PROJECT_VERSION}.zip"
  VERBATIM)
add_custom_target(navtrak-package ALL DEPENDS ${NAVTRAK_RELEASE_ZIP})
add_dependencies(navtrak-package navtrak navtrak_windows)

# --- artifact checks and the Windows flights under Wine ----------------------------

if(NAVTRAK_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/artifacts ${CMAKE_BINARY_DIR}/tests/artifacts)
endif()
