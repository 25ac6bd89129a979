; The Windows installer of linewright, made with Debian's nsis by
; scripts/windows-package.sh:
;   makensis -DVERSION=0.1.0 -DSOURCE=<folder of the files> -DOUTFILE=<installer.exe> linewright.nsi
; It installs what the folder holds of linewright.exe, linewright-cli.exe and
; hidbridge.dll (the program finds the bridge library beside itself), the
; README, a start menu entry for the window, and an uninstaller.
; A 64-bit installer for 64-bit files (it runs where they run).
Target amd64-unicode
!ifndef VERSION | SOURCE | OUTFILE
  !error "VERSION, SOURCE and OUTFILE are set by scripts/windows-package.sh"
!endif

Name "linewright ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\linewright"
InstallDirRegKey HKLM "Software\linewright" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\linewright"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "linewright"
  SetOutPath "$INSTDIR"
  !if /FileExists "${SOURCE}\linewright.exe"
    File "${SOURCE}\linewright.exe"
    CreateDirectory "$SMPROGRAMS\linewright"
    CreateShortcut "$SMPROGRAMS\linewright\linewright.lnk" "$INSTDIR\linewright.exe"
  !endif
  !if /FileExists "${SOURCE}\linewright-cli.exe"
    File "${SOURCE}\linewright-cli.exe"
  !endif
  !if /FileExists "${SOURCE}\hidbridge.dll"
    File "${SOURCE}\hidbridge.dll"
  !endif
  File "${SOURCE}\README.md"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\linewright" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "linewright"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\linewright.exe"
  Delete "$INSTDIR\linewright-cli.exe"
  Delete "$INSTDIR\hidbridge.dll"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\linewright\linewright.lnk"
  RMDir "$SMPROGRAMS\linewright"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\linewright"
SectionEnd
