# What a club installs: the judge's tools (navtrak-view, navtrak-judge,
# navtrak-brief, navtrak-portal) and their data, each tool's CMakeLists.txt
# installing its own program (install(TARGETS ...)) and data. The plug-in is
# not installed: pilots get the release zip (cmake/release.cmake). Neither
# are navtrak-fly and the stand-in, which are for flying without the
# simulator and for the tests.
#
#   cmake --build build && cmake --install build --prefix /usr
#   cd build && cpack -G DEB      # navtrak-tools_<version>_<arch>.deb
#
# cmake/package.cmake makes the Debian package. Installing never builds: build
# first (so that cpack, run by a test, never starts a build beside the tests).
include_guard(GLOBAL)

include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The tools' data (the portal's templates and static files, say), under
# <prefix>/share/navtrak/.
set(NAVTRAK_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/navtrak)
# The package's documents, under <prefix>/share/doc/navtrak-tools/, where
# Debian keeps each package's.
set(NAVTRAK_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/navtrak-tools)
