; The Windows installer: the app under Program Files\Forkline with a Start-menu
; entry and an uninstaller, the VST3 in the common VST3 folder, the licences.
; Defined by the build: VERSION, STAGE (the staged Forkline folder), OUTFILE.
; A 64-bit installer: it installs 64-bit products, and runs where only 64-bit Windows programs can.
Target amd64-unicode
!include "x64.nsh"

Name "Forkline ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Forkline"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Forkline"
!define VST3_DIR "$COMMONFILES64\VST3\Forkline.vst3"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Forkline"
  SetOutPath "$INSTDIR"
  File "${STAGE}/Forkline.exe"
  SetOutPath "$INSTDIR\licences"
  File /r "${STAGE}/licences/*"
  SetOutPath "${VST3_DIR}"
  File /r "${STAGE}/Forkline.vst3/*"
  ; Explorer shows the bundle's icon (desktop.ini) only on a system folder.
  SetFileAttributes "${VST3_DIR}" SYSTEM
  SetFileAttributes "${VST3_DIR}\desktop.ini" SYSTEM|HIDDEN

  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\Forkline"
  CreateShortcut "$SMPROGRAMS\Forkline\Forkline.lnk" "$INSTDIR\Forkline.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Forkline ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kestrelab"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Forkline.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put in place, by name: a folder the user chose
; for the app may hold other files, which stay.
Section "Uninstall"
  Delete "$INSTDIR\Forkline.exe"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir /r "${VST3_DIR}"
  Delete "$SMPROGRAMS\Forkline\Forkline.lnk"
  RMDir "$SMPROGRAMS\Forkline"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
