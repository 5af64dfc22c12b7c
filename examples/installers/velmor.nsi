; An NSIS 3 installer that installs a product's driver packages with
; Velmor.exe, and an uninstaller that removes them again.
;
; Lay out, beside this file: Velmor.exe, DIFXAPI.dll, VelmorStaged.exe,
; VelmorRestart.exe and VelmorLog.exe (as the release zip holds them), and
; the driver packages
; (each INF and every file it needs: the whole folder goes in) in a folder
; driver\. Then:
;   makensis -DPRODUCT_NAME="My Driver" -DPRODUCT_VERSION=1.2.0 -DPUBLISHER="My Company" velmor.nsi
; Every *.inf under driver\, at any depth, is one package, taken in the
; order of their paths compared without regard to case; -DDRIVER_INF=x.inf
; (a path inside driver\) takes that one alone. VELMOR_DIR and DRIVER_DIR
; name other folders, LOG_NAME another log, OUT_FILE another installer name.
; Refused when the recipe is built: a product name or version holding
; \ / : * ? " < > | ` or $ (the name is a registry key and, with the
; version, a folder name), a name holding % (the uninstall entry's commands
; name it, and a tool that runs them through cmd would expand it), a
; publisher holding " ` or $.
;
; Run the installer as an administrator: /S installs silently, /D=<folder>
; installs elsewhere (last on the command line, no quotes). Exit status: 0
; installed; 3010 installed, a restart is needed (a silent install never
; restarts by itself); 2 failed (no files, no entry; an installed
; version is left as it was); 4 installed, but the log could not be
; written (the details list says why).
;
; The log is %SystemRoot%\Logs\Velmor\<LOG_NAME>.log, written through
; VelmorLog.exe: UTF-8, each line starting with the time (UTC); only SYSTEM
; and the administrators can change it.
;
; What an uninstall needs is kept where deleting the install folder does not
; lose it, in "%ProgramFiles%\Velmor Packages\<product name>": the
; uninstaller and VelmorLog.exe, the list of the files placed in the install
; folder, and for each installed version a folder <version> with the tool,
; its library, VelmorStaged.exe, VelmorRestart.exe and each package's INF,
; as it was installed.
; An upgrade installs the new packages first and only then removes the older
; versions' packages, from their kept INFs; one still in use stays (logged),
; with its version's folder. An uninstall removes every kept version's
; packages, newest first, each version's last first, and succeeds only when
; all are gone; else the product stays installed and can be uninstalled
; again. Install folders may hold & ^ % ! ( ) and letters outside ASCII,
; names & ^ ! ( ) and such letters: no command line that the recipe writes
; gives them to cmd unquoted. Setup removes only the files it placed; files
; of your own in the install folder stay. After an install, VelmorRestart.exe
; is asked for each package: a restart needed, or no answer, sets the reboot
; flag (interactive) or exits 3010 (silent).
Target amd64-unicode
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include TextFunc.nsh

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
!ifndef LOG_NAME
  !define LOG_NAME "velmor-setup"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "velmor-setup.exe"
!endif

; Names that cannot be a folder or registry key name, or that NSIS would read
; as its own syntax, are refused here rather than misread at setup time.
!macro REFUSE_IN WHAT VALUE CHAR
  !searchreplace _velmor_check `${VALUE}` `${CHAR}` ``
  !if `${_velmor_check}` != `${VALUE}`
    !error `${WHAT} must not hold ${CHAR}: it is part of a folder name, a registry key or the recipe's own strings.`
  !endif
  !undef _velmor_check
!macroend
!macro REFUSE_NAME WHAT VALUE
  !searchreplace _velmor_check "${VALUE}" "`" ""
  !if "${_velmor_check}" != "${VALUE}"
    !error "${WHAT} must not hold a backtick."
  !endif
  !undef _velmor_check
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `"`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `$`
!macroend
!macro REFUSE_FOLDER_NAME WHAT VALUE
  !insertmacro REFUSE_NAME "${WHAT}" "${VALUE}"
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `\`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `/`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `:`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `*`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `?`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `<`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `>`
  !insertmacro REFUSE_IN "${WHAT}" "${VALUE}" `|`
  !if `${VALUE}` == ``
    !error `${WHAT} must not be empty.`
  !endif
!macroend
!insertmacro REFUSE_FOLDER_NAME PRODUCT_NAME "${PRODUCT_NAME}"
; The uninstall entry's commands name the kept folder, and a management tool
; that runs them through cmd would expand a %...% in it.
!insertmacro REFUSE_IN PRODUCT_NAME "${PRODUCT_NAME}" `%`
!insertmacro REFUSE_FOLDER_NAME PRODUCT_VERSION "${PRODUCT_VERSION}"
!insertmacro REFUSE_NAME PUBLISHER "${PUBLISHER}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_NAME}"
; The kept folders: in the 64-bit Program Files, where only the
; administrators and SYSTEM can make or change a folder.
!define KEPT_ROOTS "$PROGRAMFILES64\Velmor Packages"
!define KEPT_ROOT "${KEPT_ROOTS}\${PRODUCT_NAME}"
!define KEPT "${KEPT_ROOT}\${PRODUCT_VERSION}"
!define UNINSTALLER "${KEPT_ROOT}\uninstall.exe"
!define LOG_TOOL "${KEPT_ROOT}\VelmorLog.exe"
; What the installed version placed in the install folder, one path a line.
!define PLACED "${KEPT_ROOT}\placed.txt"
; Setup's own work folder, gone when setup ends; a version cannot be named so.
!define SCRATCH "${KEPT_ROOT}\~setup"
!define LOG_FILE "$WINDIR\Logs\Velmor\${LOG_NAME}.log"

; The programs that each version's kept folder and the install folder hold:
; the one list that the lay-out, the check and the removal all use.
!macro SHIPPED_TOOLS DO
  !insertmacro ${DO} Velmor.exe
  !insertmacro ${DO} DIFXAPI.dll
  !insertmacro ${DO} VelmorStaged.exe
  !insertmacro ${DO} VelmorRestart.exe
!macroend

; The entry's quiet command, which management tools run and wait for: the
; kept uninstaller itself, in place (_?= keeps it from copying itself away
; and returning at once). The _?= folder, which must come last and unquoted,
; names no product, so no name reaches a command line unquoted.
!define QUIET_UNINSTALL_COMMAND '"${UNINSTALLER}" /S _?=${KEPT_ROOTS}'

Name "${PRODUCT_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT_NAME}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Var LogText      ; the line for Log
Var LogLost      ; 1 once a line could not be logged
Var Line         ; a line read by ReadLine
Var ListFile     ; the list ReadLine reads
Var LineNumber   ; which line, from 0
Var Outcome      ; what RunVelmor and StagedCopyLeft give
Var VelmorExe    ; the tool RunVelmor runs
Var Option       ; its option, /i or /u
Var Inf          ; the INF it runs on
Var Root         ; a folder that Locate's callbacks work below
Var Sorted       ; the sorted list that InsertSorted adds $Line to
Var Version      ; a kept version's folder name
Var Count        ; a count of lines
Var Index
Var Failed       ; the first failure's line, or ""
Var Restart      ; 1 when a restart is needed
Var Handle
Var StagedPath   ; the staged copy StagedCopyLeft found

; ---- Shared by the installer and the uninstaller ----------------------------
!macro SHARED UN

; Log: appends $LogText as one line through VelmorLog.exe, passing it as
; one argument quoted as the C runtime reads it back. A line that cannot be
; written is said in the details list, and the run's status says so.
Function ${UN}Log
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  DetailPrint $LogText
  ; Backslashes before a quote, and those at the end, are doubled; each
  ; quote gets one more.
  StrCpy $0 ""
  StrCpy $1 0 ; the position
  StrCpy $3 0 ; backslashes pending
  ${Do}
    StrCpy $2 $LogText 1 $1
    ${If} $2 == "\"
      IntOp $3 $3 + 1
    ${Else}
      ${If} $2 == '"'
      ${OrIf} $2 == ""
        IntOp $3 $3 * 2
        ${If} $2 == '"'
          IntOp $3 $3 + 1
        ${EndIf}
      ${EndIf}
      ${DoWhile} $3 > 0
        StrCpy $0 "$0\"
        IntOp $3 $3 - 1
      ${Loop}
      StrCpy $0 "$0$2"
    ${EndIf}
    IntOp $1 $1 + 1
  ${LoopUntil} $2 == ""
  StrCpy $4 0
  ${IfNot} ${FileExists} "${LOG_TOOL}"
    StrCpy $4 "no VelmorLog.exe in ${KEPT_ROOT}"
  ${Else}
    ; A program that could not be started (which happens now and then on
    ; a loaded machine) is tried again, twice.
    StrCpy $3 0
    ${Do}
      nsExec::ExecToStack '"${LOG_TOOL}" ${LOG_NAME} "$0"'
      Pop $4
      Pop $1
      IntOp $3 $3 + 1
      ${IfThen} $4 != "error" ${|} ${ExitDo} ${|}
      ${IfThen} $3 >= 3 ${|} ${ExitDo} ${|}
      Sleep 500
    ${Loop}
    ${If} $4 != 0
      StrCpy $4 "status $4: $1"
    ${EndIf}
  ${EndIf}
  ${If} $4 != 0
    ${If} $LogLost != 1
      DetailPrint "ERROR: The log ${LOG_FILE} could not be written ($4)."
    ${EndIf}
    StrCpy $LogLost 1
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; LogOutput: logs each line of a program's output $2 (each also in the
; details list), and leaves in $Outcome the first word of its second line.
Function ${UN}LogOutput
  StrCpy $Outcome ""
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
        StrCpy $LogText $8
        Call ${UN}Log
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
        StrCpy $Outcome $8 $9
      ${EndIf}
      IntOp $5 $5 + 1
      IntOp $3 $4 + 1
    ${EndIf}
    IntOp $4 $4 + 1
  ${LoopUntil} $6 == ""
FunctionEnd

; RunVelmor: runs $VelmorExe with $Option on $Inf, logs its lines (each also
; in the details list), and leaves in $Outcome the first word of the outcome
; line (the second line): "SUCCESS:", "INFO:", "ERROR:", or "" when there is
; none (the tool did not run, or crashed).
Function ${UN}RunVelmor
  ; /OEM: the tool writes redirected output in the OEM code page. The
  ; output is cut at 1024 characters.
  nsExec::ExecToStack /OEM '"$VelmorExe" $Option "$Inf"'
  Pop $1 ; the exit status, or "error" when the tool could not be started
  Pop $2 ; the tool's lines
  Call ${UN}LogOutput
  ${If} $Outcome == ""
    StrCpy $LogText "ERROR: $VelmorExe gave no outcome for $Inf (status $1)."
    Call ${UN}Log
  ${EndIf}
FunctionEnd

; StagedCopyLeft: whether a staged copy of the package $Inf is left, asked
; of VelmorStaged.exe beside $VelmorExe: $Outcome is "gone" (exit 1),
; "staged" (0) or "unknown" (anything else, which is no answer).
Function ${UN}StagedCopyLeft
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ${GetParent} $VelmorExe $0
  nsExec::ExecToStack /OEM '"$0\VelmorStaged.exe" "$Inf"'
  Pop $1
  Pop $2
  ; "STAGED: <the staged copy's path>"
  ${TrimNewLines} $2 $2
  StrCpy $StagedPath $2 "" 8
  ${If} $1 == 1
    StrCpy $Outcome gone
  ${ElseIf} $1 == 0
    StrCpy $Outcome staged
  ${Else}
    StrCpy $Outcome unknown
    StrCpy $LogText "ERROR: VelmorStaged.exe could not tell whether $Inf is still staged (status $1)."
    Call ${UN}Log
  ${EndIf}
done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ReadLine: line $LineNumber (from 0) of $ListFile into $Line, or "" past
; the end. The lists are UTF-16 files of one path a line.
Function ${UN}ReadLine
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $Line ""
  ClearErrors
  FileOpen $0 $ListFile r
  ${If} ${Errors}
    Goto done
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $2
    ${If} ${Errors}
      StrCpy $2 ""
      ${ExitDo}
    ${EndIf}
    ${If} $1 == $LineNumber
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  FileClose $0
  ${TrimNewLines} $2 $Line
done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; CountLines: the number of lines of $ListFile in $Count.
Function ${UN}CountLines
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $Count 0
  ClearErrors
  FileOpen $0 $ListFile r
  ${If} ${Errors}
    Goto done
  ${EndIf}
  ${Do}
    ClearErrors
    FileReadUTF16LE $0 $1
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    IntOp $Count $Count + 1
  ${Loop}
  FileClose $0
done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; InsertSorted: adds $Line to the list $Sorted before the first line that
; sorts after it, paths compared ordinally without regard to case: the same
; order on every run and every machine.
Function ${UN}InsertSorted
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  FileOpen $0 "$Sorted.new" w
  FileOpen $1 $Sorted r
  StrCpy $3 0 ; 1 once written
  ${Do}
    ClearErrors
    FileReadUTF16LE $1 $2
    ${If} ${Errors}
      ${ExitDo}
    ${EndIf}
    ${TrimNewLines} $2 $2
    ${If} $3 == 0
      StrCpy $5 $Line
      System::Call 'kernel32::CompareStringOrdinal(w r2, i -1, w r5, i -1, i 1) i .r4'
      ${If} $4 == 3
        FileWriteUTF16LE $0 "$Line$\r$\n"
        StrCpy $3 1
      ${EndIf}
    ${EndIf}
    FileWriteUTF16LE $0 "$2$\r$\n"
  ${Loop}
  ${If} $3 == 0
    FileWriteUTF16LE $0 "$Line$\r$\n"
  ${EndIf}
  FileClose $1
  FileClose $0
  Delete $Sorted
  Rename "$Sorted.new" $Sorted
done:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; ListInfs: every *.inf below $Root, at any depth, into the list $Sorted,
; sorted, as paths relative to $Root.
Function ${UN}ListInfs
  FileOpen $0 $Sorted w
  FileClose $0
  ${${UN}Locate} $Root "/L=F /M=*.inf" ${UN}AddInf
FunctionEnd
Function ${UN}AddInf
  ; *.inf also finds longer extensions through short names: .inf alone here.
  StrCpy $0 $R7 4 -4
  ${If} $0 == ".inf"
    StrLen $0 $Root
    IntOp $0 $0 + 1
    StrCpy $Line $R9 "" $0
    Call ${UN}InsertSorted
  ${EndIf}
  ClearErrors
  Push ""
FunctionEnd

; RemoveVersion: removes the packages of the kept version $Version, last
; first, from its own kept INFs and with its own tool; $Outcome is "gone"
; when none is left (its folder then goes too), else "kept" (each one left
; is logged, with why).
Function ${UN}RemoveVersion
  StrCpy $Root "${KEPT_ROOT}\$Version\driver"
  StrCpy $Sorted "${KEPT_ROOT}\$Version.infs"
  Call ${UN}ListInfs
  StrCpy $ListFile $Sorted
  Call ${UN}CountLines
  StrCpy $VelmorExe "${KEPT_ROOT}\$Version\Velmor.exe"
  StrCpy $Index $Count
  StrCpy $R0 gone
  ${DoWhile} $Index > 0
    IntOp $Index $Index - 1
    StrCpy $LineNumber $Index
    Call ${UN}ReadLine
    StrCpy $Inf "$Root\$Line"
    ; An older version's INF with the very bytes of one that this install
    ; has just installed is that package, which stays.
    ${If} ${FileExists} "${SCRATCH}\current.txt"
      Call ${UN}StagedCopyLeft
      ${If} $Outcome == staged
        StrCpy $R6 $StagedPath
        StrCpy $R7 $LineNumber
        StrCpy $R8 $ListFile
        StrCpy $ListFile "${SCRATCH}\current.txt"
        StrCpy $LineNumber 0
        ${Do}
          Call ${UN}ReadLine
          ${IfThen} $Line == "" ${|} ${ExitDo} ${|}
          ${If} $Line == $R6
            StrCpy $LogText "INFO: $Inf of version $Version is a package of this version too: it stays."
            Call ${UN}Log
            ${Break}
          ${EndIf}
          IntOp $LineNumber $LineNumber + 1
        ${Loop}
        StrCpy $ListFile $R8
        StrCpy $LineNumber $R7
        ${If} $Line != ""
          ${Continue}
        ${EndIf}
      ${EndIf}
    ${EndIf}
    StrCpy $Option /u
    Call ${UN}RunVelmor
    ; After an error line, which carries no code, a package counts as
    ; removed only when no staged copy of it is left.
    ${If} $Outcome == "ERROR:"
    ${OrIf} $Outcome == ""
      Call ${UN}StagedCopyLeft
      ${If} $Outcome == gone
        StrCpy $LogText "INFO: No staged copy of $Inf is left: it counts as uninstalled."
      ${ElseIf} $Outcome == staged
        StrCpy $LogText "ERROR: $Inf of version $Version stays staged: a device, present or not, still uses its driver. The platform's setup log, $WINDIR\INF\setupapi.dev.log, says which."
        StrCpy $R0 kept
      ${Else}
        StrCpy $LogText "ERROR: $Inf of version $Version may still be staged: it is kept."
        StrCpy $R0 kept
      ${EndIf}
      Call ${UN}Log
    ${EndIf}
  ${Loop}
  Delete $Sorted
  ${If} $R0 == gone
    RMDir /r "${KEPT_ROOT}\$Version"
  ${EndIf}
  StrCpy $Outcome $R0
FunctionEnd

; RemoveKeptVersions: RemoveVersion for every kept version but $R1 (""
; for none), newest first; $R2 is "gone" when all of them went, else "kept".
Function ${UN}RemoveKeptVersions
  StrCpy $Sorted "${KEPT_ROOT}\versions.txt"
  FileOpen $0 $Sorted w
  FileClose $0
  FindFirst $0 $1 "${KEPT_ROOT}\*.*"
  ${DoWhile} $1 != ""
    ${If} ${FileExists} "${KEPT_ROOT}\$1\Velmor.exe"
    ${AndIf} $1 != "~setup"
    ${AndIf} $1 != $R1
      StrCpy $Line $1
      Call ${UN}InsertSorted
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  ; Sorted by name; newest first is by version number, from the last line.
  StrCpy $R2 gone
  ${Do}
    StrCpy $ListFile "${KEPT_ROOT}\versions.txt"
    Call ${UN}CountLines
    ${If} $Count == 0
      ${ExitDo}
    ${EndIf}
    StrCpy $Version ""
    StrCpy $Index 0
    ${DoWhile} $Index < $Count
      StrCpy $LineNumber $Index
      Call ${UN}ReadLine
      ${If} $Version == ""
        StrCpy $Version $Line
      ${Else}
        ${VersionCompare} $Line $Version $0
        ${If} $0 == 1
          StrCpy $Version $Line
        ${EndIf}
      ${EndIf}
      IntOp $Index $Index + 1
    ${Loop}
    ; Take it off the list, then remove its packages.
    FileOpen $0 "${KEPT_ROOT}\versions.new" w
    StrCpy $Index 0
    ${DoWhile} $Index < $Count
      StrCpy $LineNumber $Index
      Call ${UN}ReadLine
      ${If} $Line != $Version
        FileWriteUTF16LE $0 "$Line$\r$\n"
      ${EndIf}
      IntOp $Index $Index + 1
    ${Loop}
    FileClose $0
    Delete "${KEPT_ROOT}\versions.txt"
    Rename "${KEPT_ROOT}\versions.new" "${KEPT_ROOT}\versions.txt"
    Call ${UN}RemoveVersion
    ${If} $Outcome != gone
      StrCpy $R2 kept
    ${EndIf}
  ${Loop}
  Delete "${KEPT_ROOT}\versions.txt"
FunctionEnd

; RemovePlaced: deletes from the folder $Root each file named in the list
; $ListFile that $Sorted (a list, or "") does not name, then each folder
; that held one if it is empty: never a file that setup did not place. A
; file still in use a moment after its program ended is tried again for up
; to 10 s; what stays is logged.
Function ${UN}RemovePlaced
  StrCpy $R3 0 ; tries
  ${Do}
    StrCpy $R4 0 ; files left
    StrCpy $LineNumber 0
    ${Do}
      Call ${UN}ReadLine
      ${If} $Line == ""
        ${ExitDo}
      ${EndIf}
      StrCpy $R5 0
      ${If} $Sorted != ""
        ; Kept when the newer version placed it too.
        FileOpen $0 $Sorted r
        ${Do}
          ClearErrors
          FileReadUTF16LE $0 $1
          ${If} ${Errors}
            ${ExitDo}
          ${EndIf}
          ${TrimNewLines} $1 $1
          ${If} $1 == $Line
            StrCpy $R5 1
          ${EndIf}
        ${Loop}
        FileClose $0
      ${EndIf}
      ${If} $R5 == 0
        Delete "$Root\$Line"
        ${If} ${FileExists} "$Root\$Line"
          IntOp $R4 $R4 + 1
        ${Else}
          ; Its folders, up to $Root, where they are empty.
          StrCpy $1 "$Root\$Line"
          ${Do}
            ${GetParent} $1 $1
            ${If} $1 == $Root
            ${OrIf} $1 == ""
              ${ExitDo}
            ${EndIf}
            RMDir $1
          ${Loop}
        ${EndIf}
      ${EndIf}
      IntOp $LineNumber $LineNumber + 1
    ${Loop}
    IntOp $R3 $R3 + 1
    ${If} $R4 == 0
    ${OrIf} $R3 >= 40
      ${ExitDo}
    ${EndIf}
    Sleep 250
  ${Loop}
  RMDir $Root
  ${If} $R4 != 0
    StrCpy $LogText "ERROR: $R4 files that setup placed in $Root could not be removed."
    Call ${UN}Log
  ${EndIf}
FunctionEnd

!macroend
!insertmacro SHARED ""
!insertmacro SHARED "un."

; ---- The installer -----------------------------------------------------------
Var Placed       ; the handle of the list of placed files being written
Var OldLocation  ; the installed version's install folder, or ""
Var OldVersion
Var Packages     ; how many packages this version has

!macro PUT_TOOL NAME
  File "${VELMOR_DIR}\${NAME}"
!macroend
!macro PLACE_TOOL NAME
  File "${VELMOR_DIR}\${NAME}"
  FileWriteUTF16LE $Placed "${NAME}$\r$\n"
!macroend

; PackageFile: Locate's callback over the package laid out in the work
; folder: copies each file into the install folder's driver\, and names it
; in the list of placed files.
Function PackageFile
  StrLen $0 $Root
  IntOp $0 $0 + 1
  StrCpy $1 $R9 "" $0
  ${GetParent} "$INSTDIR\driver\$1" $2
  CreateDirectory $2
  StrCpy $2 "$INSTDIR\driver\$1"
  System::Call 'kernel32::CopyFileW(w R9, w r2, i 0) i .r3'
  ${If} $3 == 0
    StrCpy $Failed "ERROR: $INSTDIR\driver\$1 could not be written."
  ${EndIf}
  FileWriteUTF16LE $Placed "driver\$1$\r$\n"
  ClearErrors
  Push ""
FunctionEnd

; Rollback: after a failed install, removes the packages that this run
; staged and that were not staged before it, last first, and the files it
; placed; then puts back what the installed version had in the install
; folder, and removes this version's kept folder, or, where that version was
; installed already, puts back the kept folder it had.
Function Rollback
  StrCpy $R2 gone
  StrCpy $VelmorExe "${KEPT}\Velmor.exe"
  ${DoWhile} $Index >= 0
    StrCpy $LineNumber $Index
    StrCpy $ListFile "${SCRATCH}\before.txt"
    Call ReadLine
    StrCpy $R1 $Line
    StrCpy $ListFile "${SCRATCH}\infs.txt"
    Call ReadLine
    StrCpy $Inf "${KEPT}\driver\$Line"
    ${If} $R1 == new
      Call StagedCopyLeft
      ${If} $Outcome != gone
        StrCpy $Option /u
        Call RunVelmor
        Call StagedCopyLeft
        ${If} $Outcome != gone
          StrCpy $LogText "ERROR: $Inf, staged by this failed install, could not be removed again; its INF stays in ${KEPT}."
          Call Log
          StrCpy $R2 kept
        ${EndIf}
      ${EndIf}
    ${EndIf}
    IntOp $Index $Index - 1
  ${Loop}
  StrCpy $ListFile "${SCRATCH}\placed.txt"
  StrCpy $Root $INSTDIR
  StrCpy $Sorted ""
  Call RemovePlaced
  ${If} ${FileExists} "${SCRATCH}\previous\*.*"
    CopyFiles /SILENT "${SCRATCH}\previous\*.*" $INSTDIR
  ${EndIf}
  ${If} $R2 == gone
    ${If} $OldVersion != "${PRODUCT_VERSION}"
      RMDir /r "${KEPT}"
    ${ElseIf} ${FileExists} "${SCRATCH}\kept\*.*"
      RMDir /r "${KEPT}"
      Rename "${SCRATCH}\kept" "${KEPT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section
  StrCpy $LogLost 0
  StrCpy $Restart 0
  StrCpy $Failed ""
  ReadRegStr $OldLocation HKLM "${UNINSTALL_KEY}" InstallLocation
  ReadRegStr $OldVersion HKLM "${UNINSTALL_KEY}" DisplayVersion
  ${If} $OldLocation == ""
    StrCpy $OldVersion ""
  ${EndIf}

  ; The log tool, then this version's kept folder: the tools, and below the
  ; package itself in the work folder.
  RMDir /r "${SCRATCH}"
  ; A second run of the installed version's setup, whose packages may have
  ; other bytes under the same names, keeps that version's kept folder
  ; aside first: a failed run puts it back, and the uninstall still finds
  ; the INFs that were installed.
  ${If} $OldVersion == "${PRODUCT_VERSION}"
  ${AndIf} ${FileExists} "${KEPT}\*.*"
    ClearErrors
    CreateDirectory "${SCRATCH}\kept"
    CopyFiles /SILENT "${KEPT}\*.*" "${SCRATCH}\kept"
    ${If} ${Errors}
      RMDir /r "${SCRATCH}\kept"
      StrCpy $Failed "ERROR: ${KEPT} could not be copied aside."
    ${EndIf}
  ${EndIf}
  SetOutPath "${KEPT_ROOT}"
  File "${VELMOR_DIR}\VelmorLog.exe"
  StrCpy $LogText "INFO: Installing ${PRODUCT_NAME} ${PRODUCT_VERSION} into $INSTDIR."
  Call Log
  SetOutPath "${KEPT}"
  !insertmacro SHIPPED_TOOLS PUT_TOOL
  SetOutPath "${SCRATCH}\package"
  File /r "${DRIVER_DIR}\*"
  SetOutPath $SYSDIR

  ; The packages, in order.
  StrCpy $Sorted "${SCRATCH}\infs.txt"
  !ifdef DRIVER_INF
    FileOpen $0 $Sorted w
    ${If} ${FileExists} "${SCRATCH}\package\${DRIVER_INF}"
      FileWriteUTF16LE $0 "${DRIVER_INF}$\r$\n"
    ${EndIf}
    FileClose $0
  !else
    StrCpy $Root "${SCRATCH}\package"
    Call ListInfs
  !endif
  StrCpy $ListFile $Sorted
  Call CountLines
  StrCpy $Packages $Count
  ${If} $Packages == 0
    StrCpy $Failed "ERROR: There is no driver package (*.inf) in ${DRIVER_DIR}."
  ${EndIf}

  ; Each package's INF kept, as it is installed; and whether it was staged
  ; before this run (only "not staged" counts as new).
  FileOpen $Handle "${SCRATCH}\before.txt" w
  StrCpy $VelmorExe "${KEPT}\Velmor.exe"
  StrCpy $Index 0
  ${DoWhile} $Index < $Packages
    ${IfThen} $Failed != "" ${|} ${ExitDo} ${|}
    StrCpy $LineNumber $Index
    Call ReadLine
    ${GetParent} "${KEPT}\driver\$Line" $0
    CreateDirectory $0
    StrCpy $1 "${SCRATCH}\package\$Line"
    StrCpy $2 "${KEPT}\driver\$Line"
    System::Call 'kernel32::CopyFileW(w r1, w r2, i 0) i .r1'
    ${If} $1 == 0
      StrCpy $Failed "ERROR: ${KEPT}\driver\$Line could not be written."
    ${EndIf}
    StrCpy $Inf "${KEPT}\driver\$Line"
    Call StagedCopyLeft
    ${If} $Outcome == gone
      FileWriteUTF16LE $Handle "new$\r$\n"
    ${Else}
      FileWriteUTF16LE $Handle "before$\r$\n"
    ${EndIf}
    IntOp $Index $Index + 1
  ${Loop}
  FileClose $Handle

  ; What the installed version placed in this same folder is copied aside,
  ; so that a failed install can put it back.
  ${If} $Failed == ""
  ${AndIf} $OldLocation == $INSTDIR
    StrCpy $ListFile "${PLACED}"
    StrCpy $LineNumber 0
    ${Do}
      Call ReadLine
      ${If} $Line == ""
        ${ExitDo}
      ${EndIf}
      ${GetParent} "${SCRATCH}\previous\$Line" $0
      CreateDirectory $0
      StrCpy $1 "$INSTDIR\$Line"
      StrCpy $2 "${SCRATCH}\previous\$Line"
      System::Call 'kernel32::CopyFileW(w r1, w r2, i 0) i .r1'
      IntOp $LineNumber $LineNumber + 1
    ${Loop}
  ${EndIf}

  ; The install folder: the tools and the packages' files, each named in the
  ; list of what this version placed.
  FileOpen $Placed "${SCRATCH}\placed.txt" w
  ${If} $Failed == ""
    SetOutPath $INSTDIR
    !insertmacro SHIPPED_TOOLS PLACE_TOOL
    StrCpy $Root "${SCRATCH}\package"
    ${Locate} $Root "/L=F /M=*.*" PackageFile
  ${EndIf}
  FileClose $Placed
  SetOutPath $SYSDIR

  ; Each package in order: all or none.
  StrCpy $Index 0
  ${DoWhile} $Index < $Packages
    ${IfThen} $Failed != "" ${|} ${ExitDo} ${|}
    StrCpy $LineNumber $Index
    StrCpy $ListFile "${SCRATCH}\infs.txt"
    Call ReadLine
    StrCpy $Inf "$INSTDIR\driver\$Line"
    StrCpy $Option /i
    Call RunVelmor
    ; Installed, or staged only: the package is in the driver store and is
    ; installed on a matching device when one appears. Anything else failed.
    ${If} $Outcome S!= "SUCCESS:"
    ${AndIf} $Outcome S!= "INFO:"
      StrCpy $Failed "ERROR: $Inf could not be installed."
      ${ExitDo}
    ${EndIf}
    IntOp $Index $Index + 1
  ${Loop}

  ${If} $Failed != ""
    StrCpy $LogText $Failed
    Call Log
    ${If} $Index >= $Packages
      IntOp $Index $Packages - 1
    ${EndIf}
    Call Rollback
    StrCpy $LogText "ERROR: ${PRODUCT_NAME} ${PRODUCT_VERSION} was not installed."
    Call Log
    RMDir /r "${SCRATCH}"
    ${If} $OldLocation == ""
      Delete "${LOG_TOOL}"
      RMDir "${KEPT_ROOT}"
      RMDir "${KEPT_ROOTS}"
    ${EndIf}
    MessageBox MB_ICONSTOP "The driver could not be installed; see ${LOG_FILE}." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  ; Installed. The older versions' packages go now, newest first, from
  ; their own kept INFs; one still in use stays with its version's folder.
  ; This version's staged copies first, so that none of them goes.
  FileOpen $Handle "${SCRATCH}\current.txt" w
  StrCpy $VelmorExe "${KEPT}\Velmor.exe"
  StrCpy $Index 0
  ${DoWhile} $Index < $Packages
    StrCpy $LineNumber $Index
    StrCpy $ListFile "${SCRATCH}\infs.txt"
    Call ReadLine
    StrCpy $Inf "${KEPT}\driver\$Line"
    Call StagedCopyLeft
    ${If} $Outcome == staged
      FileWriteUTF16LE $Handle "$StagedPath$\r$\n"
    ${EndIf}
    IntOp $Index $Index + 1
  ${Loop}
  FileClose $Handle
  StrCpy $R1 "${PRODUCT_VERSION}"
  Call RemoveKeptVersions
  ${If} $R2 != gone
    StrCpy $LogText "INFO: A package of an older version stays staged until no device uses it; its kept folder stays in ${KEPT_ROOT}, and the uninstall removes it."
    Call Log
  ${EndIf}
  ; What the installed version placed and this one did not.
  ${If} $OldLocation != ""
    StrCpy $ListFile "${PLACED}"
    StrCpy $Root $OldLocation
    StrCpy $Sorted ""
    ${If} $OldLocation == $INSTDIR
      StrCpy $Sorted "${SCRATCH}\placed.txt"
    ${EndIf}
    Call RemovePlaced
  ${EndIf}
  Delete "${PLACED}"
  Rename "${SCRATCH}\placed.txt" "${PLACED}"

  WriteUninstaller "${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '${QUIET_UNINSTALL_COMMAND}'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1

  StrCpy $LogText "SUCCESS: ${PRODUCT_NAME} ${PRODUCT_VERSION} is installed."
  Call Log

  ; Whether a device installed from a package needs a restart to start on
  ; its new driver; "cannot tell" counts as needed.
  StrCpy $Index 0
  ${DoWhile} $Index < $Packages
    StrCpy $LineNumber $Index
    StrCpy $ListFile "${SCRATCH}\infs.txt"
    Call ReadLine
    StrCpy $Inf "${KEPT}\driver\$Line"
    nsExec::ExecToStack /OEM '"${KEPT}\VelmorRestart.exe" "$Inf"'
    Pop $1
    Pop $2
    Call LogOutput
    ${If} $1 == 3010
      StrCpy $Restart 1
    ${ElseIf} $1 != 0
      StrCpy $Restart 1
      StrCpy $LogText "INFO: Could not tell whether a device installed from $Inf needs a restart (status $1): a restart counts as needed."
      Call Log
    ${EndIf}
    IntOp $Index $Index + 1
  ${Loop}
  RMDir /r "${SCRATCH}"
  ${If} $Restart == 1
    ${If} ${Silent}
      StrCpy $LogText "INFO: A restart is needed to finish the install; a silent install does not restart by itself (exit status 3010)."
      Call Log
      SetErrorLevel 3010
    ${Else}
      StrCpy $LogText "INFO: A restart is needed to finish the install."
      Call Log
      SetRebootFlag true
      MessageBox MB_YESNO|MB_ICONQUESTION "A restart is needed to finish installing ${PRODUCT_NAME}. Restart now?" /SD IDNO IDNO +2
        Reboot
    ${EndIf}
  ${EndIf}
  ${If} $LogLost == 1
    SetErrorLevel 4
  ${EndIf}
SectionEnd

; ---- The uninstaller ---------------------------------------------------------
!macro SET_ENVIRONMENT NAME VALUE
  StrCpy $1 "${VALUE}"
  System::Call 'kernel32::SetEnvironmentVariableW(w "${NAME}", w r1) i'
!macroend

Section Uninstall
  StrCpy $LogLost 0
  ReadRegStr $OldLocation HKLM "${UNINSTALL_KEY}" InstallLocation
  StrCpy $LogText "INFO: Uninstalling ${PRODUCT_NAME}."
  Call un.Log
  SetOutPath $SYSDIR
  StrCpy $R1 ""
  Call un.RemoveKeptVersions
  ${If} $R2 != gone
    StrCpy $LogText "ERROR: ${PRODUCT_NAME} stays installed: a package stays staged. Run the uninstall again once no device uses it."
    Call un.Log
    MessageBox MB_ICONSTOP "The driver could not be removed; see ${LOG_FILE} and the platform's setup log, $WINDIR\INF\setupapi.dev.log." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $OldLocation != ""
    StrCpy $ListFile "${PLACED}"
    StrCpy $Root $OldLocation
    StrCpy $Sorted ""
    Call un.RemovePlaced
  ${EndIf}
  Delete "${PLACED}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  StrCpy $LogText "SUCCESS: ${PRODUCT_NAME} is uninstalled."
  Call un.Log
  ; This program and the log tool cannot delete themselves while this runs:
  ; cmd (from System32) deletes them once it has ended, and then their
  ; folders if empty. The paths reach it through its environment and are
  ; expanded only when each command runs (!name!, one in each command), so
  ; no letter of a name is read as syntax or expanded again.
  SetOutPath $SYSDIR
  !insertmacro SET_ENVIRONMENT VELMOR_LEFT "${UNINSTALLER}"
  !insertmacro SET_ENVIRONMENT VELMOR_LEFT_TOOL "${LOG_TOOL}"
  !insertmacro SET_ENVIRONMENT VELMOR_LEFT_DIR "${KEPT_ROOT}"
  !insertmacro SET_ENVIRONMENT VELMOR_LEFT_ROOT "${KEPT_ROOTS}"
  Exec '"$SYSDIR\cmd.exe" /d /q /v:on /c for /l %i in (1,1,60) do (del /f /q "!VELMOR_LEFT_TOOL!" >nul 2>&1 & del /f /q "!VELMOR_LEFT!" >nul 2>&1 & if not exist "!VELMOR_LEFT!" (rmdir "!VELMOR_LEFT_DIR!" >nul 2>&1 & rmdir "!VELMOR_LEFT_ROOT!" >nul 2>&1 & exit) & ping -n 2 127.0.0.1 >nul)'
  ${If} $LogLost == 1
    SetErrorLevel 4
  ${EndIf}
SectionEnd
