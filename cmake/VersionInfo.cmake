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

# On Windows, a version resource for the program target: FileVersion and ProductVersion from the
# project version, the product's name, the program's description in Russian (DESCRIPTION, the
# project's by default) and the copyright, translation Russian / Windows-1251 (0419, 04E3); the
# program's icon; and the application manifest (packaging/windows/Parmit214.manifest: the
# Windows versions it was written for, per-monitor DPI awareness, the common controls of the
# system's own look). Elsewhere it does nothing.
#   parmit_version_resource(target [DESCRIPTION text])
function(parmit_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  if(NOT arg_DESCRIPTION)
    set(arg_DESCRIPTION "${PROJECT_DESCRIPTION}")
  endif()
  parmit_file_version(fv)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(icon "${PROJECT_SOURCE_DIR}/ui/resources/Parmit214.ico")
  set(manifest "${PROJECT_SOURCE_DIR}/packaging/windows/Parmit214.manifest")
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
      VALUE "FileDescription", "@arg_DESCRIPTION@"
      VALUE "FileVersion", "@fv@"
      VALUE "InternalName", "@name@"
      VALUE "LegalCopyright", "© Veldo"
      VALUE "OriginalFilename", "@name@.exe"
      VALUE "ProductName", "Parmit214"
      VALUE "ProductVersion", "@fv@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0419, 1251
  END
END

IDI_ICON1 ICON "@icon@"
1 24 "@manifest@"
]=])
  # The texts above are UTF-8; windres stores them as the UTF-16 the version API hands out.
  set_source_files_properties("${rc}" PROPERTIES COMPILE_OPTIONS "-c;65001"
                              OBJECT_DEPENDS "${icon};${manifest}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
