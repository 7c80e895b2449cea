# The program file's version: a Windows version resource, and the same FileVersion text built in elsewhere.
include_guard(GLOBAL)

# "1.0.0.0" from the project version; missing parts count as 0.
function(parmit_file_version out)
  set(parts)
  foreach(p MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${p}}" STREQUAL "")
      list(APPEND parts 0)
    else()
      list(APPEND parts ${PROJECT_VERSION_${p}})
    endif()
  endforeach()
  list(JOIN parts "." text)
  list(JOIN parts "," commas)
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_COMMAS "${commas}" PARENT_SCOPE)
endfunction()

# The FileVersion text as a compile definition (PARMIT_FILE_VERSION) of target:
# what the about box shows where a program file has no version resource.
function(parmit_file_version_text target)
  parmit_file_version(fv)
  target_compile_definitions(${target} PRIVATE PARMIT_FILE_VERSION="${fv}")
endfunction()

# On Windows, a version resource for the program target: FileVersion and
# ProductVersion from the project version, translation Russian / Windows-1251
# (0419, 04E3), and the program's icon. Elsewhere it does nothing.
function(parmit_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  parmit_file_version(fv)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(icon "${PROJECT_SOURCE_DIR}/ui/resources/Parmit214.ico")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  file(CONFIGURE OUTPUT "${rc}" @ONLY CONTENT [=[
#include <winver.h>

1 VERSIONINFO
FILEVERSION @fv_COMMAS@
PRODUCTVERSION @fv_COMMAS@
FILEFLAGSMASK 0x3fL
FILEFLAGS 0x0L
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041904E3"
    BEGIN
      VALUE "CompanyName", "Veldo"
      VALUE "FileDescription", "@name@"
      VALUE "FileVersion", "@fv@"
      VALUE "InternalName", "@name@"
      VALUE "OriginalFilename", "@name@.exe"
      VALUE "ProductName", "@name@"
      VALUE "ProductVersion", "@fv@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0419, 1251
  END
END

IDI_ICON1 ICON "@icon@"
]=])
  target_sources(${target} PRIVATE "${rc}")
endfunction()
