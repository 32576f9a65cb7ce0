# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64).
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The win32 thread-model variant of the compiler (x86_64-w64-mingw32-g++-win32),
# not the posix one: its libstdc++ and libgcc sit directly on the Windows
# thread and synchronisation API, so a DLL linked with -static carries no
# winpthread and imports nothing but KERNEL32.dll and the C runtime
# (msvcrt.dll, the default of Debian's mingw-w64). The posix variant would
# link winpthread into the plug-in, with its own TLS callbacks, inside the
# simulator's process. The price is that GCC 12's win32 variant has no
# std::thread, std::mutex or std::condition_variable; the plug-in and the
# stand-in simulator use none (the build fails at once if one appears).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NAVTRAK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NAVTRAK_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${NAVTRAK_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${NAVTRAK_MINGW_TRIPLET}-windres)
# Generates the import library of XPLM_64.dll from host/XPLM_64.def
# (src/CMakeLists.txt).
find_program(NAVTRAK_DLLTOOL ${NAVTRAK_MINGW_TRIPLET}-dlltool REQUIRED)

# Headers and libraries come from the mingw-w64 tree only, never from the
# build machine's own /usr; programs (pkg-config, dlltool) from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NAVTRAK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would otherwise answer with the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${NAVTRAK_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# No link time in the PE header: the same objects give the same DLL (the
# release copy made by objcopy gets the fixed time of cmake/release.cmake).
foreach(kind SHARED MODULE EXE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()
