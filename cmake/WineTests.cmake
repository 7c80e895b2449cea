# The tests of the Windows cross build (cmake/mingw-w64-x86_64.cmake): GoogleTest built for the
# target, and the Wine prefix the test programs run in.
include_guard(GLOBAL)

# Debian ships GoogleTest for Linux only; its sources (package googletest) build for the target.
set(PARMIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
if(NOT EXISTS "${PARMIT_GTEST_SOURCE}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${PARMIT_GTEST_SOURCE} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${PARMIT_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

if(NOT PARMIT_WINE)
  message(FATAL_ERROR "The Windows test programs need Wine (Debian package wine64)")
endif()
# Made before the build, since gtest_discover_tests runs every test program once it is linked.
# Mono and Gecko are not installed into it: no test needs them, and without a display their
# installers would only wait.
if(NOT EXISTS "${PARMIT_WINEPREFIX}/system.reg")
  message(STATUS "Making the Wine prefix ${PARMIT_WINEPREFIX}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${PARMIT_WINE_ENV} "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"
            "${PARMIT_WINE}" wineboot -i
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # Wine keeps QT_* variables from a Windows program, so Qt's are set in the prefix's own
  # environment: Qt's messages and Qt Test's log go to stderr and stdout even without a console
  # (otherwise to the debugger, lost), windows draw offscreen with the fonts the Linux tests use.
  foreach(var "QT_FORCE_STDERR_LOGGING=1" "QT_QPA_PLATFORM=offscreen"
              "QT_QPA_FONTDIR=Z:\\usr\\share\\fonts\\truetype\\dejavu")
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${var}")
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env ${PARMIT_WINE_ENV} "${PARMIT_WINE}"
              reg add "HKCU\\Environment" /v "${CMAKE_MATCH_1}" /d "${CMAKE_MATCH_2}" /f
      OUTPUT_QUIET ERROR_QUIET)
  endforeach()
  # wineboot returns before the registry is written; the server writes it as it exits.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${PARMIT_WINE_ENV} "${PARMIT_WINESERVER}" -w)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${PARMIT_WINEPREFIX}/system.reg")
    message(FATAL_ERROR "wineboot failed (${rc}):\n${out}")
  endif()
endif()

# One Wine session for the whole test run: a server that stays up, with Wine's own services
# started before any test. A server that quits between two tests makes the next start take some
# 2 s, and a service started by a test program inherits its output and keeps ctest waiting for
# it; so the services are started here with their output going nowhere. A server still there
# (the build's test discovery, a run cut short) is ended first: only a new one can be made to stay.
add_test(NAME wine_session_start
  COMMAND sh -c [[exec </dev/null >/dev/null 2>&1; "$0" -k; "$0" -w; "$0" -p && "$1" wineboot]]
          "${PARMIT_WINESERVER}" "${PARMIT_WINE}")
add_test(NAME wine_session_stop COMMAND sh -c [["$0" -k; "$0" -w]] "${PARMIT_WINESERVER}")
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${PARMIT_WINE_ENV}")
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${PARMIT_WINE_ENV}")
# For every test that runs a program under Wine.
set(PARMIT_TEST_PROPERTIES FIXTURES_REQUIRED wine)
