; An NSIS 3 installer that installs one driver package with Velmor.exe, and
; an uninstaller that removes it again.
;
; Lay out, beside this file: Velmor.exe, DIFXAPI.dll and VelmorStaged.exe (as
; the release zip holds them), and the driver package (its INF and every
; file it needs: the whole folder goes in) in a folder driver\. Then:
;   makensis -DPRODUCT_NAME="My Driver" -DPRODUCT_VERSION=1.2.0 -DPUBLISHER="My Company" -DDRIVER_INF=mydriver.inf velmor.nsi
; VELMOR_DIR and DRIVER_DIR name other folders; LOG_FILE another log;
; OUT_FILE another installer name.
;
; Run the installer as an administrator: /S installs silently, /D=<folder>
; installs elsewhere (last on the command line, no quotes). The tool's lines
; are shown in the details list and appended to the log, silent runs included.
; Unless the driver was installed or staged, the installer takes its files
; away again and exits with status 2: no files, no uninstall entry.
;
; The uninstall entry (one per PRODUCT_NAME) holds DisplayName,
; DisplayVersion, Publisher, UninstallString and QuietUninstallString. Its
; quiet command returns only when the uninstall is done; it fails (status 2)
; and keeps the product when the driver package stays staged. Installing a
; product whose entry is there already uninstalls that one first. Install
; folders whose path holds "!" are not supported (the quiet command's cmd
; expands variables between two of them).
Target amd64-unicode
!include LogicLib.nsh

!ifndef PRODUCT_NAME
  !define PRODUCT_NAME "Velmor sample driver"
!endif
!ifndef PRODUCT_VERSION
  !define PRODUCT_VERSION "1.0.0"
!endif
!ifndef PUBLISHER
  !define PUBLISHER "Velmor sample"
!endif
!ifndef VELMOR_DIR
  !define VELMOR_DIR "."
!endif
!ifndef DRIVER_DIR
  !define DRIVER_DIR "driver"
!endif
!ifndef DRIVER_INF
  !define DRIVER_INF "sample.inf"
!endif
!ifndef LOG_FILE
  !define LOG_FILE "$TEMP\${PRODUCT_NAME}.log"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "velmor-setup.exe"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
; The entry's quiet command, which management tools run and wait for. An
; uninstaller started without _?= copies itself away, starts the copy and
; returns at once; so cmd (from System32, which nothing unprivileged can
; change) copies it into a new folder of its own beside the install folder,
; runs the copy with _?=$INSTDIR and waits for it, and exits with its
; status. Nothing of the install folder runs meanwhile, so all of it can go.
; The new folder is made where the install folder is, so only those who may
; change the install folder (in Program Files, the administrators) can put
; a file into it; %TEMP% would not do: when SYSTEM runs the command, that
; is C:\Windows\Temp, where users may add files to a new folder, and so
; could swap the copy before it runs.
!define QUIET_UNINSTALL_COMMAND `"$SYSDIR\cmd.exe" /d /v:on /c "set "folder=$INSTDIR.uninstall-!RANDOM!!RANDOM!" && mkdir "!folder!" && copy /y "$INSTDIR\uninstall.exe" "!folder!\uninstall.exe" >nul && start "" /wait "!folder!\uninstall.exe" /S _?=$INSTDIR"`

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT_NAME}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

; Appends text to the log, a UTF-16 file.
!macro APPEND_LOG TEXT
  FileOpen $3 "${LOG_FILE}" a
  FileSeek $3 0 END
  FileWriteUTF16LE /BOM $3 "${TEXT}"
  FileClose $3
!macroend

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

  !insertmacro APPEND_LOG $2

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

; un.StagedCopyLeft: after the uninstall error line, which carries no code,
; VelmorStaged.exe tells whether a staged copy of the package is left: $0 is
; "gone" (none left: the package was removed already), "staged" (devices may
; still use it) or "unknown" (it could not tell, which is no answer).
Function un.StagedCopyLeft
  nsExec::ExecToStack /OEM '"$INSTDIR\VelmorStaged.exe" "$INSTDIR\driver\${DRIVER_INF}"'
  Pop $1 ; 0 staged, 1 not, anything else no answer
  Pop $2 ; its line, if any
  ; The tool's error output ends with a full stop after its last line feed.
  !insertmacro APPEND_LOG "$\r$\n$2"
  ${If} $1 == 1
    StrCpy $0 gone
    StrCpy $2 "INFO: No staged copy of the driver package is left: it counts as uninstalled."
  ${ElseIf} $1 == 0
    StrCpy $0 staged
    StrCpy $2 "ERROR: The driver package is still staged: devices may still use its driver. The platform's setup log, $WINDIR\INF\setupapi.dev.log, says why."
  ${Else}
    StrCpy $0 unknown
    StrCpy $2 "ERROR: VelmorStaged.exe could not tell whether the driver package is still staged (status $1)."
  ${EndIf}
  DetailPrint $2
  !insertmacro APPEND_LOG "$2$\r$\n"
FunctionEnd

; What the installer lays out, which the uninstaller and a failed install
; take away again. A process cannot remove its working folder, so that moves
; out of the way first. The tool has ended, but a file it ran from can stay
; in use a moment longer: the deletes are tried again for up to 10 s, and
; what is still there after that is logged.
!macro REMOVE_FILES
  SetOutPath "$TEMP"
  StrCpy $9 0
  ${Do}
    ${If} $9 > 0
      Sleep 250
    ${EndIf}
    IntOp $9 $9 + 1
    Delete "$INSTDIR\Velmor.exe"
    Delete "$INSTDIR\DIFXAPI.dll"
    Delete "$INSTDIR\VelmorStaged.exe"
    RMDir /r "$INSTDIR\driver"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ${IfNot} ${FileExists} "$INSTDIR\Velmor.exe"
    ${AndIfNot} ${FileExists} "$INSTDIR\DIFXAPI.dll"
    ${AndIfNot} ${FileExists} "$INSTDIR\VelmorStaged.exe"
    ${AndIfNot} ${FileExists} "$INSTDIR\driver\*.*"
    ${AndIfNot} ${FileExists} "$INSTDIR\uninstall.exe"
      ${ExitDo}
    ${EndIf}
  ${LoopUntil} $9 >= 40
  ${If} ${FileExists} "$INSTDIR\Velmor.exe"
  ${OrIf} ${FileExists} "$INSTDIR\DIFXAPI.dll"
  ${OrIf} ${FileExists} "$INSTDIR\VelmorStaged.exe"
  ${OrIf} ${FileExists} "$INSTDIR\driver\*.*"
  ${OrIf} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "ERROR: Files in $INSTDIR could not be removed."
    !insertmacro APPEND_LOG "ERROR: Files in $INSTDIR could not be removed.$\r$\n"
  ${EndIf}
!macroend

Section
  ; A product of this name is there already (an older version, say): it goes
  ; first, through its own quiet uninstall, which waits until it is done.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" QuietUninstallString
  ${If} $0 != ""
    DetailPrint "Uninstalling the installed ${PRODUCT_NAME} first: $0"
    ExecWait $0 $1
    ${If} $1 != 0
      MessageBox MB_ICONSTOP "The installed ${PRODUCT_NAME} could not be uninstalled (status $1); see ${LOG_FILE}." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${VELMOR_DIR}\Velmor.exe"
  File "${VELMOR_DIR}\DIFXAPI.dll"
  File "${VELMOR_DIR}\VelmorStaged.exe"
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
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString `${QUIET_UNINSTALL_COMMAND}`
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
SectionEnd

Section Uninstall
  StrCpy $0 /u
  Call un.RunVelmor
  ; Removed, or kept because other applications depend on it. After an
  ; error line, gone already counts as removed; a staged copy left, or no
  ; answer, fails the uninstall and keeps the product as it is.
  ${If} $0 S== "ERROR:"
    Call un.StagedCopyLeft
    ${If} $0 == gone
      StrCpy $0 "SUCCESS:"
    ${EndIf}
  ${EndIf}
  ${If} $0 S!= "SUCCESS:"
  ${AndIf} $0 S!= "INFO:"
    MessageBox MB_ICONSTOP "The driver could not be removed; see ${LOG_FILE} and the platform's setup log, $WINDIR\INF\setupapi.dev.log." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  !insertmacro REMOVE_FILES
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; This copy, and the folder the quiet command made for it, go at the next
  ; restart: a program cannot delete itself while it runs.
  Delete /REBOOTOK "$EXEPATH"
  RMDir /REBOOTOK "$EXEDIR"
SectionEnd
