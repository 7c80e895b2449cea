# The Windows release folder: the install folder stripped of debug information and symbols, the
# portable mode's marker beside the programs, and the installer's lists of what it puts there and
# takes away again. Run by the target windows_release (cmake/WindowsRelease.cmake):
#   cmake -DBUILD_DIR=... -DFOLDER=... -DSTRIP=... -DMARKER=... -DLISTS=... -P ReleaseFolder.cmake
cmake_policy(VERSION 3.25)

file(REMOVE_RECURSE "${FOLDER}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${FOLDER}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

# Exports of a DLL live in its export table, not in its symbols: --strip-unneeded keeps what
# loading needs.
file(GLOB_RECURSE binaries "${FOLDER}/*.exe" "${FOLDER}/*.dll")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} ${binary} failed (${rc})")
  endif()
endforeach()

# The installer's lists: every file with its folder, and the folders deepest first. The marker
# belongs to the portable folder only.
file(GLOB_RECURSE files RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
set(install "")
set(uninstall "")
set(dirs "")
set(current "-")
foreach(file IN LISTS files)
  get_filename_component(dir "${file}" DIRECTORY)
  string(REPLACE "/" "\\" win "${file}")
  string(REPLACE "/" "\\" windir "${dir}")
  if(NOT dir STREQUAL current)
    set(current "${dir}")
    if(dir STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install "SetOutPath \"$INSTDIR\\${windir}\"\n")
      list(APPEND dirs "${windir}")
    endif()
  endif()
  string(APPEND install "File \"${FOLDER}/${file}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${win}\"\n")
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir IN LISTS dirs)
  string(APPEND uninstall "RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE "${LISTS}/install.nsh" "${install}")
file(WRITE "${LISTS}/uninstall.nsh" "${uninstall}")

file(COPY "${MARKER}" DESTINATION "${FOLDER}")
list(LENGTH files count)
message(STATUS "${FOLDER}: ${count} files, stripped")
