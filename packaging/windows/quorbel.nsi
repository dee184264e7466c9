; The per-user installer of the Windows release: the program's files into one folder of the
; user's own (no administrator rights asked), a Start-menu entry, an uninstaller and the
; user's entry in the list of installed programs.
;
; Made by make-installer beside this script, which hands it:
;   VERSION         the release's version
;   OUTFILE         the installer to write
;   PAYLOAD_FILES   an include of the File lines that lay the release's files down
;   PAYLOAD_REMOVE  an include of the Delete/RMDir lines that take them away again
;
; Silent (/S) is how the program's updater runs it, with /D=<install folder>. A file that
; cannot be written (a running program holds it) ends the install with exit code 5: NSIS
; would otherwise skip it and report success with the old file still in place.

Unicode true
Target amd64-unicode

!ifndef VERSION | OUTFILE | PAYLOAD_FILES | PAYLOAD_REMOVE
  !error "make-installer defines VERSION, OUTFILE, PAYLOAD_FILES and PAYLOAD_REMOVE"
!endif

!define PRODUCT "Quorbel"
!define ICON "${__FILEDIR__}/../../icons/icon.ico"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The exit code of an install that could not replace a file.
!define NOT_REPLACED 5

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
SetCompressor /SOLID lzma

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  ; A file that cannot be written is skipped with the error flag set, never asked about.
  SetOverwrite try
  ClearErrors
  !include "${PAYLOAD_FILES}"
  SetOutPath "$INSTDIR"
  File "/oname=quorbel.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  IfErrors 0 written
    DetailPrint "A file in $INSTDIR could not be replaced; is ${PRODUCT} still running?"
    SetErrorLevel ${NOT_REPLACED}
    Quit
  written:

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quorbel.exe" "" "$INSTDIR\quorbel.ico" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorbel.ico"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${PAYLOAD_REMOVE}"
  Delete "$INSTDIR\quorbel.ico"
  ; What an update leaves until the new program starts: the files it set aside and the
  ; installer it ran.
  Delete "$INSTDIR\*.exe.old"
  Delete "$INSTDIR\*.dll.old"
  Delete "$INSTDIR\quorbel-update.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Only an empty folder goes: whatever the user put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
