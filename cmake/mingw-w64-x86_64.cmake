# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread);
# programs run under Wine, so ctest and gtest's test discovery work from Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Qt for Windows (scripts/qt-mingw.sh, found through CMAKE_PREFIX_PATH) runs its code generators
# (moc, rcc, uic) from the Linux Qt of the same version.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# The C++ runtime and winpthread: linked into programs without Qt by the top CMakeLists.txt
# (PARMIT_QT_RUNTIME), so that they need no MinGW DLL beside them.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Debian's wine64 package has the loader outside PATH; the "wine" package adds the wrapper.
find_program(PARMIT_WINE NAMES wine64 wine PATHS /usr/lib/wine DOC "Wine loader for the test programs")
find_program(PARMIT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine DOC "Wine's server")
# A prefix of the build's own, so that tests never touch ~/.wine (made at configure time by
# cmake/WineTests.cmake). Wine's diagnostics off, or they mix into the tests' output; no menu
# entries for the desktop when the prefix is updated.
set(PARMIT_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix of this build")
set(PARMIT_WINE_ENV "WINEPREFIX=${PARMIT_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=winemenubuilder.exe=d")
if(PARMIT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${PARMIT_WINE_ENV};${PARMIT_WINE}")
endif()
