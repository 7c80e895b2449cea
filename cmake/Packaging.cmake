# Install rules and the Debian package: the program, the command-line tool and the emulator.
# Included from the top CMakeLists.txt after every target is defined.
include_guard(GLOBAL)
include(GNUInstallDirs)

# On Windows a program and the DLLs it loads share one folder (cmake/WindowsDeploy.cmake).
if(WIN32)
  set(_program_dir .)
else()
  set(_program_dir ${CMAKE_INSTALL_BINDIR})
endif()
foreach(program Parmit214 parmit214-cli veldo-emu)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${_program_dir})
  endif()
endforeach()

if(TARGET Parmit214 AND UNIX AND NOT APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/parmit214.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/parmit214.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/parmit214.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME "parmit214")
set(CPACK_PACKAGE_VENDOR "Veldo")
set(CPACK_PACKAGE_CONTACT "Veldo <info@veldo.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for the Veldo 372-4 dispenser controller")
set(CPACK_PACKAGE_DESCRIPTION "Parmit214 reads and writes the configuration of a two-sided \
Veldo 372-4 fuel-dispenser controller over a serial line and shows every exchange \
in a terminal window. Includes parmit214-cli, the same from scripts, and veldo-emu, \
a device emulator on a pseudo-terminal.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Parmit214")
set(CPACK_STRIP_FILES ON)

if(UNIX AND NOT APPLE)
  set(CPACK_GENERATOR "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # dpkg-shlibdeps names the Qt and C++ runtime packages the binaries link
  # against; Debian's libqt6gui6 brings the xcb platform plugin with it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's own texts (file dialogs, message-box buttons) in Russian; loaded at run time, so no
  # library names it. The packages found above are added to this one.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
endif()

include(CPack)
