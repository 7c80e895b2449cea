# Installs the Windows build into a fresh folder and checks that every DLL its programs and
# plugins import is either in that folder or one of Windows' own system DLLs, so that the folder
# runs as it is on a Windows machine. Run by ctest (test install_folder_imports):
#   cmake -DBUILD_DIR=... -DFOLDER=... -DOBJDUMP=... -DPROGRAMS=a.exe,b.exe -P CheckImports.cmake
cmake_policy(VERSION 3.25)

# DLLs every Windows 10 and later has in System32 (the C runtime msvcrt.dll among them; the
# api-ms-win-* names are the system's API sets). Anything else must come with the program.
set(system_dlls
  advapi32 authz comdlg32 d3d9 d3d11 dwmapi dwrite dxgi gdi32 imm32 kernel32 mpr msvcrt netapi32
  ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version winmm ws2_32 wtsapi32
  api-ms-win-core-synch-l1-2-0 api-ms-win-core-winrt-l1-1-0 api-ms-win-core-winrt-string-l1-1-0)

file(REMOVE_RECURSE "${FOLDER}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${FOLDER}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${FOLDER}/${program}")
    message(FATAL_ERROR "${program} is not in the install folder")
  endif()
endforeach()

# The folder's own DLLs are found beside the program; a plugin's imports are looked up there too,
# since the program's folder is where the system searches when Qt loads the plugin.
file(GLOB here RELATIVE "${FOLDER}" "${FOLDER}/*.dll")
list(TRANSFORM here TOLOWER)
file(GLOB_RECURSE binaries "${FOLDER}/*.exe" "${FOLDER}/*.dll")
set(missing)
set(checked 0)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${binary} failed (${rc})")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  file(RELATIVE_PATH name "${FOLDER}" "${binary}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: +" "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    string(REGEX REPLACE "\\.dll$" "" base "${dll}")
    math(EXPR checked "${checked} + 1")
    if(NOT dll IN_LIST here AND NOT base IN_LIST system_dlls)
      list(APPEND missing "${name} needs ${dll}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no imports found in ${FOLDER}: ${OBJDUMP} output not understood")
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "DLLs neither in the install folder nor in Windows:\n  ${text}")
endif()
message(STATUS "${checked} imports of ${FOLDER} found")
