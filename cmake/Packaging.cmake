# Install rules and the Debian packages: the window (parmit214), the command line (parmit214-cli)
# and the emulator (veldo-emu), three packages from one build, each installable alone.
# Included from the top CMakeLists.txt after every target is defined.
include_guard(GLOBAL)
include(GNUInstallDirs)

# On Windows a program and the DLLs it loads share one folder (cmake/WindowsDeploy.cmake).
if(WIN32)
  set(_program_dir .)
else()
  set(_program_dir ${CMAKE_INSTALL_BINDIR})
endif()
# program, its component (= its package)
set(_programs Parmit214 window parmit214-cli cli veldo-emu emulator)
set(_components)
while(_programs)
  list(POP_FRONT _programs program component)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${_program_dir} COMPONENT ${component})
    list(APPEND _components ${component})
  endif()
endwhile()
if(WIN32)
  return()
endif()

set(_pkg "${PROJECT_SOURCE_DIR}/packaging")
set(_gz "${CMAKE_BINARY_DIR}/packaging")
# Each package's manual page, changelog and copyright, the first two compressed as Debian wants
# them (gzip -9n: no name or time stamp, so the same build makes the same file).
# The changelog follows CHANGELOG.md.
include(${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake)
parmit_debian_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${_gz}/changelog" parmit214
                        "Veldo <info@veldo.example>")
set(_compressed)
function(parmit_gzip source name)
  set(out "${_gz}/${name}.gz")
  add_custom_command(OUTPUT "${out}" COMMAND sh -c [[gzip -9nc "$0" >"$1"]] "${source}" "${out}"
                     DEPENDS "${source}" VERBATIM)
  set(_compressed ${_compressed} "${out}" PARENT_SCOPE)
endfunction()
parmit_gzip("${_gz}/changelog" changelog)
set(_packages parmit214 window parmit214-cli cli veldo-emu emulator)
set(_man_Parmit214 window)
set(_man_parmit214-cli cli)
set(_man_veldo-emu emulator)
foreach(program Parmit214 parmit214-cli veldo-emu)
  if(TARGET ${program})
    set(VERSION "${PROJECT_VERSION}")
    configure_file("${_pkg}/man/${program}.1" "${_gz}/${program}.1" @ONLY)
    parmit_gzip("${_gz}/${program}.1" ${program}.1)
    install(FILES "${_gz}/${program}.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${_man_${program}})
  endif()
endforeach()
add_custom_target(package_docs ALL DEPENDS ${_compressed})
while(_packages)
  list(POP_FRONT _packages package component)
  if(component IN_LIST _components)
    install(FILES "${_gz}/changelog.gz" "${_pkg}/debian/copyright"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endwhile()

if(TARGET Parmit214)
  install(FILES ${_pkg}/parmit214.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT window)
  install(FILES ${_pkg}/parmit214.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
          COMPONENT window)
  install(FILES ${_pkg}/parmit214.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT window)
endif()
if(TARGET parmit214-cli)
  install(FILES ${_pkg}/bash-completion/parmit214-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
endif()

set(CPACK_PACKAGE_NAME "parmit214")
set(CPACK_PACKAGE_VENDOR "Veldo")
set(CPACK_PACKAGE_CONTACT "Veldo <info@veldo.example>")
# Each package's description below starts with its own summary line; a summary equal to CPack's
# default is one CPack does not put before it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Parmit214")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${_components})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SOURCE "parmit214")
# dpkg-shlibdeps names the libraries' packages each program links against: the window's Qt 6
# Widgets (Debian's libqt6gui6 brings the xcb platform plugin), only the C and C++ runtimes for
# the command line and the emulator.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME "parmit214")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME "parmit214-cli")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME "veldo-emu")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION "electronics")
# Qt's own texts (file dialogs, message-box buttons) in Russian; loaded at run time, so no
# library names it. The packages found above are added to this one.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS "parmit214-cli, veldo-emu")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "configuration tool for the Veldo 372-4 dispenser controller
Parmit214 reads and writes the configuration of a two-sided Veldo 372-4
fuel-dispenser controller over a serial line (RS-485, 4800 baud, 7E2): the
device's ID, its software version and both hoses' parameters in a grid, and
every request and answer in hex in a terminal window. The windows are in
Russian.")
set(CPACK_DEBIAN_CLI_DESCRIPTION "command-line configuration of the Veldo 372-4 dispenser controller
parmit214-cli reads, writes and compares the configuration of a two-sided
Veldo 372-4 fuel-dispenser controller over a serial line from scripts: the
same exchanges and checks as the Parmit214 window, JSON files, exit statuses
that say what failed. It needs no Qt and no display.")
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION "emulator of Veldo 372-4 dispenser controllers on a pseudo-terminal
veldo-emu stands in for one serial line with one or more two-sided Veldo
372-4 controllers: it answers the controller's requests on a pseudo-terminal
that Parmit214 or parmit214-cli opens as their serial port, with faults on
demand (echo, latency, garbled or cut answers, silent devices) and a trace
of every frame. For tests and training without hardware.")

include(CPack)
