# The Debian package of the judge's tools, navtrak-tools_<version>_<arch>.deb:
# what cmake --install installs (cmake/install.cmake), under /usr, stripped,
# depending on the Debian packages of the shared libraries the programs load
# (dpkg-shlibdeps finds them) and of the font the sheets are drawn in. A club's
# server installs it with
#
#   apt install ./navtrak-tools_5.0_amd64.deb
#
# which brings in nothing but Debian's packages (a test checks it). Included
# by the top-level CMakeLists.txt after every tool.
include_guard(GLOBAL)

# The cross build makes no package; a sanitized build is never shipped.
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" OR NAVTRAK_SANITIZE)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${NAVTRAK_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/flights/rally-route.kml ${PROJECT_SOURCE_DIR}/flights/rally-task.toml
  DESTINATION ${NAVTRAK_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME navtrak-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Navtrak)
# A packager may name themselves: -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Navtrak maintainers")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Navtrak judge's tools: preview, scoring, briefing and competition portal")
set(CPACK_PACKAGE_DESCRIPTION
  "The judge's side of Navtrak, the air-rally recorder for X-Plane:
navtrak-view draws a recorded flight (RallyeAerien.kml), navtrak-judge
scores a whole competition against the organiser's route and task, with a
correction sheet per pilot, navtrak-brief makes the pilots' briefing, and
navtrak-portal serves a competition to its organiser, judges and pilots.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sheets and previews are drawn in DejaVu Sans (picture/picture.h).
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The package as a club gets it: built by cpack, its fields and files read
# with dpkg-deb, its programs run from it, and apt asked what installing it
# would bring in.
if(NAVTRAK_TESTS)
  set(programs "")
  foreach(tool navtrak-view navtrak-judge navtrak-brief navtrak-portal)
    if(TARGET ${tool})
      list(APPEND programs ${tool})
    endif()
  endforeach()
  add_test(NAME package.deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/artifacts/check-deb.sh
      ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tests/package
      ${PROJECT_VERSION} $<TARGET_FILE:navtrak-fly> ${PROJECT_SOURCE_DIR} ${programs})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 300)
endif()
