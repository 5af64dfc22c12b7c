; An NSIS 3 installer that installs one driver package with Velmor.exe, and
; an uninstaller that removes it again.
;
; Lay out, beside this file: Velmor.exe and its DIFXAPI.dll, and the driver
; package (its INF and every file the INF names) in a folder driver\. Then:
;   makensis -DDRIVER_INF=mydriver.inf velmor.nsi
; VELMOR_DIR and DRIVER_DIR name other folders; LOG_FILE another log.
;
; Run the installer as an administrator: /S installs silently, /D=<folder>
; installs elsewhere (last on the command line, no quotes). The tool's lines
; are shown in the details list and appended to the log, silent runs included.
Target amd64-unicode
!include LogicLib.nsh

!ifndef VELMOR_DIR
  !define VELMOR_DIR "."
!endif
!ifndef DRIVER_DIR
  !define DRIVER_DIR "driver"
!endif
!ifndef DRIVER_INF
  !define DRIVER_INF "sample.inf"
!endif
!define PRODUCT "Velmor sample driver"
!ifndef LOG_FILE
  !define LOG_FILE "$TEMP\${PRODUCT}.log"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "velmor-setup.exe"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

; RunVelmor and un.RunVelmor: run Velmor.exe with the option in $0 (/i or /u)
; on the installed INF, show and log its lines, and leave in $0 the first
; word of the outcome line (the second line): "SUCCESS:", "INFO:", "ERROR:",
; or "" when there is none (the tool did not run, or crashed).
!macro RUN_VELMOR UN
Function ${UN}RunVelmor
  ; /OEM: the tool writes redirected output in the OEM code page; without it
  ; nsExec reads the ANSI code page and a path with letters such as "ä" comes
  ; back garbled. The output is cut at 1024 characters.
  nsExec::ExecToStack /OEM '"$INSTDIR\Velmor.exe" $0 "$INSTDIR\driver\${DRIVER_INF}"'
  Pop $1 ; the exit status, or "error" when the tool could not be started
  Pop $2 ; the tool's lines
  StrCpy $0 ""

  FileOpen $3 "${LOG_FILE}" a
  FileSeek $3 0 END
  FileWriteUTF16LE /BOM $3 $2
  FileClose $3

  ; One detail line for each line of output.
  StrCpy $3 0 ; where the line starts
  StrCpy $4 0 ; the position in the output
  StrCpy $5 0 ; the line's number, from 0
  ${Do}
    StrCpy $6 $2 1 $4
    ${If} $6 == "$\n"
    ${OrIf} $6 == ""
      IntOp $7 $4 - $3
      StrCpy $8 $2 $7 $3
      StrCpy $9 $8 1 -1
      ${If} $9 == "$\r"
        StrCpy $8 $8 -1
      ${EndIf}
      ${If} $8 != ""
        DetailPrint $8
      ${EndIf}
      ${If} $5 == 1
        ; The outcome line's first word, up to its first blank.
        StrCpy $9 0
        ${Do}
          StrCpy $7 $8 1 $9
          ${If} $7 == " "
          ${OrIf} $7 == ""
            ${ExitDo}
          ${EndIf}
          IntOp $9 $9 + 1
        ${Loop}
        StrCpy $0 $8 $9
      ${EndIf}
      IntOp $5 $5 + 1
      IntOp $3 $4 + 1
    ${EndIf}
    IntOp $4 $4 + 1
  ${LoopUntil} $6 == ""
FunctionEnd
!macroend
!insertmacro RUN_VELMOR ""
!insertmacro RUN_VELMOR "un."

; What the installer lays out, which the uninstaller and a failed install
; take away again. A process cannot remove its working folder, so that moves
; out of the way first.
!macro REMOVE_FILES
  SetOutPath "$TEMP"
  Delete "$INSTDIR\Velmor.exe"
  Delete "$INSTDIR\DIFXAPI.dll"
  RMDir /r "$INSTDIR\driver"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
!macroend

Section
  SetOutPath "$INSTDIR"
  File "${VELMOR_DIR}\Velmor.exe"
  File "${VELMOR_DIR}\DIFXAPI.dll"
  SetOutPath "$INSTDIR\driver"
  File /r "${DRIVER_DIR}\*"
  SetOutPath "$INSTDIR"

  StrCpy $0 /i
  Call RunVelmor
  ; Installed, or staged only: the package is in the driver store and is
  ; installed on a matching device when one appears. Anything else failed.
  ${If} $0 S!= "SUCCESS:"
  ${AndIf} $0 S!= "INFO:"
    MessageBox MB_ICONSTOP "The driver could not be installed; see ${LOG_FILE}." /SD IDOK
    !insertmacro REMOVE_FILES
    Abort
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
SectionEnd

Section Uninstall
  StrCpy $0 /u
  Call un.RunVelmor
  ; Removed, or kept because other applications depend on it. On an error
  ; the files go all the same, so that the uninstall always finishes.
  ${If} $0 S!= "SUCCESS:"
  ${AndIf} $0 S!= "INFO:"
    MessageBox MB_ICONEXCLAMATION "The driver could not be removed; see ${LOG_FILE}." /SD IDOK
  ${EndIf}
  !insertmacro REMOVE_FILES
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
