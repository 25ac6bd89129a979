; The Windows installer of linewright, made with Debian's nsis by
; scripts/windows-package.sh:
;   makensis -DVERSION=0.1.0 -DSOURCE=<folder of the files> -DOUTFILE=<installer.exe> linewright.nsi
; It installs what the folder holds of linewright.exe, linewright-cli.exe and
; hidbridge.dll (the program finds the bridge library beside itself), the
; language files (share\linewright\<language>\adress.ini), the README and the
; licence, a Start-menu entry for the window, and an uninstaller.
;
; For the user who runs it, without admin rights (the default):
;   %LOCALAPPDATA%\Programs\linewright, the user's Start menu, the uninstall
;   entry in HKCU.
; For every user of the PC, run from an elevated prompt with /ALLUSERS:
;   %ProgramFiles%\linewright, the Start menu of all users, HKLM.
; Silent: /S (with /D=<folder> for another folder; last on the line).
; The shortcut starts in the user's Documents folder: the file dialogs start
; in the working folder, and the program's folder is no place for the
; user's address files.
;
; The uninstaller removes what the installer put there and nothing else:
; the settings (%APPDATA%\linewright), the backups
; (%LOCALAPPDATA%\linewright\backups) and the user's own files stay, and so
; does the program's folder when something else lies in it.
Target amd64-unicode
Unicode true
!ifndef VERSION | SOURCE | OUTFILE
  !error "VERSION, SOURCE and OUTFILE are set by scripts/windows-package.sh"
!endif

!include FileFunc.nsh
!include LogicLib.nsh

Name "linewright ${VERSION}"
OutFile "${OUTFILE}"
; Per user; .onInit changes it for /ALLUSERS. /D= overrides both.
InstallDir "$LOCALAPPDATA\Programs\linewright"
RequestExecutionLevel user
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "linewright"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "linewright ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "linewright contributors, MIT licence"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\linewright"
!define SHARED "share\linewright"

Var AllUsers

!if /FileExists "${SOURCE}\LICENSE"
  LicenseData "${SOURCE}\LICENSE"
  LicenseForceSelection off
  Page license
!endif
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; /ALLUSERS on the command line: machine-wide, which needs admin rights.
!macro ChooseContext un
  Function ${un}ChooseContext
    StrCpy $AllUsers 0
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ALLUSERS" $1
    ${IfNot} ${Errors}
      StrCpy $AllUsers 1
      SetShellVarContext all
      UserInfo::GetAccountType
      Pop $1
      ${If} $1 != "Admin"
        MessageBox MB_OK|MB_ICONSTOP "/ALLUSERS installs linewright for every user and needs admin rights: run it from an elevated prompt, or without /ALLUSERS for yourself alone." /SD IDOK
        SetErrorLevel 5
        Quit
      ${EndIf}
    ${Else}
      SetShellVarContext current
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro ChooseContext ""
!insertmacro ChooseContext "un."

Function .onInit
  ; Whether /D= named another folder, seen in the user's own context.
  SetShellVarContext current
  StrCpy $2 0
  ${If} $INSTDIR == "$LOCALAPPDATA\Programs\linewright"
    StrCpy $2 1
  ${EndIf}
  Call ChooseContext
  ${If} $2 == 1
  ${AndIf} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\linewright"
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.ChooseContext
FunctionEnd

Section "linewright"
  SetOutPath "$INSTDIR"
  !if /FileExists "${SOURCE}\linewright.exe"
    File "${SOURCE}\linewright.exe"
  !endif
  !if /FileExists "${SOURCE}\linewright-cli.exe"
    File "${SOURCE}\linewright-cli.exe"
  !endif
  !if /FileExists "${SOURCE}\hidbridge.dll"
    File "${SOURCE}\hidbridge.dll"
  !endif
  File "${SOURCE}\README.md"
  !if /FileExists "${SOURCE}\LICENSE"
    File "${SOURCE}\LICENSE"
  !endif
  SetOutPath "$INSTDIR\${SHARED}\de"
  File "${SOURCE}\${SHARED}\de\adress.ini"
  SetOutPath "$INSTDIR\${SHARED}\en"
  File "${SOURCE}\${SHARED}\en\adress.ini"

  !if /FileExists "${SOURCE}\linewright.exe"
    CreateDirectory "$SMPROGRAMS\linewright"
    ; The shortcut's working folder is $OUTDIR: the user's Documents folder;
    ; for every user each one's own (the shell expands it as it starts).
    ${If} $AllUsers == 1
      StrCpy $OUTDIR "%USERPROFILE%\Documents"
    ${Else}
      StrCpy $OUTDIR "$DOCUMENTS"
    ${EndIf}
    CreateShortcut "$SMPROGRAMS\linewright\linewright.lnk" "$INSTDIR\linewright.exe" "" "$INSTDIR\linewright.exe" 0 \
      SW_SHOWNORMAL "" "Reads and writes the address lines of gas analysers"
  !endif
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; SHCTX: HKCU for the user, HKLM for every user.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "linewright"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "linewright"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  !if /FileExists "${SOURCE}\linewright.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\linewright.exe"'
  !endif
  ${If} $AllUsers == 1
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /ALLUSERS'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /ALLUSERS /S'
  ${Else}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; Each file by its name: nothing of the user's that lies beside them.
  Delete "$INSTDIR\linewright.exe"
  Delete "$INSTDIR\linewright-cli.exe"
  Delete "$INSTDIR\hidbridge.dll"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\${SHARED}\de\adress.ini"
  Delete "$INSTDIR\${SHARED}\en\adress.ini"
  RMDir "$INSTDIR\${SHARED}\de"
  RMDir "$INSTDIR\${SHARED}\en"
  RMDir "$INSTDIR\${SHARED}"
  RMDir "$INSTDIR\share"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\linewright\linewright.lnk"
  RMDir "$SMPROGRAMS\linewright"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
