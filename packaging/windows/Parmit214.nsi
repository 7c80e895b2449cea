; The Windows installer of Parmit214, built by cmake/WindowsRelease.cmake with makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0.0 -DFILES=<folder of install.nsh, uninstall.nsh>
;            -DICON=<.ico> -DOUTFILE=<setup .exe> Parmit214.nsi
; Run by an ordinary user it installs into that user's profile and asks for no rights; run as
; administrator, for every user of the machine. /CurrentUser installs into the profile in any
; case, /S silently, /D=<folder> (last, unquoted) into that folder. The program's settings
; (HKLM or HKCU Software\Veldo\Parmit214, or Parmit214.ini of a portable folder) and its journal
; are the operator's: neither an upgrade nor the uninstaller touches them.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Parmit214"
!define PUBLISHER "Veldo"
; The installer's own key; the settings key is the program's and stays out of its reach.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Parmit214"
!define MENU_DIR "$SMPROGRAMS\Parmit214"

Name "Parmit214 ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

Var AllUsers

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Parmit214.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка Parmit214: настройка контроллера ТРК Велдо 372-4"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "© ${PUBLISHER}"

Function .onInit
  ; Without "run as administrator" the process holds no administrator's rights, even an
  ; administrator's: then the user's own profile, where nothing needs them.
  UserInfo::GetAccountType
  Pop $0
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/CurrentUser" $2
  ${If} ${Errors}
  ${AndIf} $0 == "Admin"
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
  ; /D= comes before this; otherwise an upgrade goes where the installed version is.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\Parmit214"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Parmit214"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  ; An upgrade: the installed version's own uninstaller, run in place and waited for, takes its
  ; files away first, so that none the new version no longer has stays behind. Only the one the
  ; installer's key names: a folder given with /D= may hold another program's Uninstall.exe.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    ExecWait '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${FILES}\install.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${MENU_DIR}"
  SetOutPath "$INSTDIR"
  CreateShortCut "${MENU_DIR}\Parmit214.lnk" "$INSTDIR\Parmit214.exe" "" "" 0 SW_SHOWNORMAL "" \
      "Настройка контроллера ТРК Велдо 372-4"
  ; parmit214-cli is a console program: a prompt in the user's documents with it on the path.
  CreateShortCut "${MENU_DIR}\Командная строка Parmit214.lnk" "$SYSDIR\cmd.exe" \
      '/k cd /d "%USERPROFILE%\Documents" & set "PATH=$INSTDIR;%PATH%" & parmit214-cli --help' \
      "$INSTDIR\parmit214-cli.exe" 0 SW_SHOWNORMAL "" "parmit214-cli: настройка контроллера из командной строки"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Parmit214.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  ; This uninstaller belongs to the machine's installation when the machine's key names its folder.
  SetShellVarContext all
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != $INSTDIR
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only the files the installer put there: a folder the operator chose may hold others.
  !include "${FILES}\uninstall.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${MENU_DIR}\Parmit214.lnk"
  Delete "${MENU_DIR}\Командная строка Parmit214.lnk"
  RMDir "${MENU_DIR}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
