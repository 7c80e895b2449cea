# The Windows build with Qt: the DLLs a Qt program loads (Qt's, its plugins, the MinGW runtime),
# installed beside the programs so that the install folder runs as it is on a Windows machine, and
# the folders Wine searches for them when the build's own programs run.
include_guard(GLOBAL)

get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _qt_core_dll)
  get_target_property(_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(PARMIT_QT_BIN_DIR "${_qt_core_dll}" DIRECTORY)
get_filename_component(PARMIT_QT_PLUGIN_DIR "${PARMIT_QT_BIN_DIR}/../plugins" ABSOLUTE)

# The MinGW runtime Qt's DLLs are linked against, from the compiler that builds the programs.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "cmake/WindowsDeploy.cmake knows MinGW's runtime only")
endif()
set(PARMIT_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND PARMIT_MINGW_RUNTIME_DLLS "${path}")
endforeach()

# Wine's DLL search path for the build's Qt programs, as Z: paths; the plugins are found from
# Qt6Core.dll's own folder.
set(_dirs "${PARMIT_QT_BIN_DIR}")
foreach(dll IN LISTS PARMIT_MINGW_RUNTIME_DLLS)
  get_filename_component(dir "${dll}" DIRECTORY)
  list(APPEND _dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES _dirs)
list(TRANSFORM _dirs PREPEND "Z:")
list(JOIN _dirs "\\;" _winepath)
string(REPLACE "/" "\\" _winepath "${_winepath}")
set(PARMIT_QT_WINE_ENV "WINEPATH=${_winepath}")

# Marks a program that uses Qt: it links the MinGW runtime as DLLs (see the top CMakeLists.txt).
function(parmit_qt_program target)
  set_target_properties(${target} PROPERTIES PARMIT_QT_RUNTIME ON)
endfunction()

# What the install folder needs for Qt Widgets programs. The platform plugin "windows" draws on the
# screen, "offscreen" runs without one (tests, a machine without a session); the style plugin gives
# the system's own look, the ICO plugin reads the program's icon file.
install(FILES "${PARMIT_QT_BIN_DIR}/Qt6Core.dll" "${PARMIT_QT_BIN_DIR}/Qt6Gui.dll"
              "${PARMIT_QT_BIN_DIR}/Qt6Widgets.dll" ${PARMIT_MINGW_RUNTIME_DLLS}
        DESTINATION .)
install(FILES "${PARMIT_QT_PLUGIN_DIR}/platforms/qwindows.dll"
              "${PARMIT_QT_PLUGIN_DIR}/platforms/qoffscreen.dll"
        DESTINATION platforms)
install(FILES "${PARMIT_QT_PLUGIN_DIR}/styles/qwindowsvistastyle.dll" DESTINATION styles)
install(FILES "${PARMIT_QT_PLUGIN_DIR}/imageformats/qico.dll" DESTINATION imageformats)
# Qt's own texts in Russian (file dialogs, message-box buttons): this Qt has no translations, and
# the host Qt's of the same version are the same files. The window looks for them beside itself.
set(PARMIT_QT_RU "${QT_HOST_PATH}/share/qt6/translations/qtbase_ru.qm")
if(EXISTS "${PARMIT_QT_RU}")
  install(FILES "${PARMIT_QT_RU}" DESTINATION translations)
  # and beside the build's Qt tests
  file(COPY "${PARMIT_QT_RU}" DESTINATION "${CMAKE_BINARY_DIR}/tests/translations")
else()
  message(WARNING "No ${PARMIT_QT_RU} (Debian package qt6-translations-l10n): Qt's own texts stay English")
endif()

if(PARMIT_TESTS AND CMAKE_CROSSCOMPILING)
  # The install folder holds the programs and every DLL they load; then it runs as it is, without
  # the build's DLL path: the window draws its first frame offscreen and the program quits.
  set(_folder "${CMAKE_BINARY_DIR}/install-check")
  add_test(NAME install_folder_imports
    COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR} -DFOLDER=${_folder}
            -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DPROGRAMS=Parmit214.exe$<$<TARGET_EXISTS:parmit214-cli>:,parmit214-cli.exe>"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckImports.cmake)
  set_tests_properties(install_folder_imports PROPERTIES FIXTURES_SETUP install_folder)
  add_test(NAME install_folder_runs
    COMMAND sh -c [[cd "$0" && out=$("$1" ./Parmit214.exe --first-paint -platform offscreen) &&
                    echo "$out" && echo "$out" | grep -q '^first-paint [0-9][0-9]*']]
            ${_folder} ${PARMIT_WINE})
  # The program stores its settings as it quits: the registry's readers must not see it happen.
  set_tests_properties(install_folder_runs PROPERTIES
    FIXTURES_REQUIRED "install_folder;wine" ENVIRONMENT "${PARMIT_WINE_ENV}" TIMEOUT 120
    RESOURCE_LOCK wine_registry)
endif()
