# The Windows releases, made by every build of the windows preset: the installer
# Parmit214-<version>-win64-setup.exe (packaging/windows/Parmit214.nsi, Debian's makensis) and
# the portable Parmit214-<version>-win64-portable.zip, both from one stripped folder, in
# <build>/release.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cmake)
parmit_file_version(PARMIT_FILE_VERSION)

find_program(PARMIT_MAKENSIS makensis REQUIRED DOC "NSIS, for the installer (Debian package nsis)")
find_program(PARMIT_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)

set(PARMIT_RELEASE_DIR "${CMAKE_BINARY_DIR}/release")
set(PARMIT_RELEASE_FOLDER "${PARMIT_RELEASE_DIR}/Parmit214")
set(PARMIT_INSTALLER "${PARMIT_RELEASE_DIR}/Parmit214-${PROJECT_VERSION}-win64-setup.exe")
set(PARMIT_PORTABLE_ZIP "${PARMIT_RELEASE_DIR}/Parmit214-${PROJECT_VERSION}-win64-portable.zip")
set(_nsis_dir "${PROJECT_SOURCE_DIR}/packaging/windows")
set(_lists "${PARMIT_RELEASE_DIR}/nsis")
# makensis: the release's installer from the folder's lists; the tests build an older version too.
set(PARMIT_MAKENSIS_COMMAND "${PARMIT_MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DFILES=${_lists}"
    "-DICON=${PROJECT_SOURCE_DIR}/ui/resources/Parmit214.ico")

add_custom_command(
  OUTPUT "${PARMIT_INSTALLER}" "${PARMIT_PORTABLE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_lists}"
  COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR} -DFOLDER=${PARMIT_RELEASE_FOLDER}
          -DSTRIP=${PARMIT_MINGW_STRIP} -DMARKER=${_nsis_dir}/Parmit214.portable -DLISTS=${_lists}
          -P "${PROJECT_SOURCE_DIR}/cmake/ReleaseFolder.cmake"
  COMMAND ${PARMIT_MAKENSIS_COMMAND} "-DVERSION=${PARMIT_FILE_VERSION}"
          "-DOUTFILE=${PARMIT_INSTALLER}" "${_nsis_dir}/Parmit214.nsi"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${PARMIT_PORTABLE_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${PARMIT_PORTABLE_ZIP}" --format=zip Parmit214
  WORKING_DIRECTORY "${PARMIT_RELEASE_DIR}"
  DEPENDS Parmit214 parmit214-cli "${_nsis_dir}/Parmit214.nsi" "${_nsis_dir}/Parmit214.portable"
          "${PROJECT_SOURCE_DIR}/cmake/ReleaseFolder.cmake"
  COMMENT "Windows releases: ${PARMIT_INSTALLER}, ${PARMIT_PORTABLE_ZIP}"
  VERBATIM)
add_custom_target(windows_release ALL DEPENDS "${PARMIT_INSTALLER}" "${PARMIT_PORTABLE_ZIP}")
