; An Inno Setup installer that installs one driver package with Velmor.exe,
; and an uninstaller that removes it again. Needs Inno Setup 6.3 or later,
; for ExecAndLogOutput.
;
; Lay out, beside this file: Velmor.exe and its DIFXAPI.dll, and the driver
; package (its INF and every file the INF names) in a folder driver\. Then:
;   iscc /DDRIVER_INF=mydriver.inf velmor.iss
; VELMOR_DIR and DRIVER_DIR name other folders.
;
; Run the installer as an administrator; /VERYSILENT /SUPPRESSMSGBOXES
; installs silently, /DIR=<folder> elsewhere, /LOG=<file> keeps a log. The
; tool's lines go to that log. Unless the driver was installed or staged,
; Setup shows them, takes its files away again and exits with status 4.

#ifndef VELMOR_DIR
  #define VELMOR_DIR "."
#endif
#ifndef DRIVER_DIR
  #define DRIVER_DIR "driver"
#endif
#ifndef DRIVER_INF
  #define DRIVER_INF "sample.inf"
#endif
#define PRODUCT "Velmor sample driver"
#define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + PRODUCT + "_is1"

[Setup]
AppName={#PRODUCT}
AppVersion=1.0
DefaultDirName={commonpf64}\{#PRODUCT}
DisableProgramGroupPage=yes
PrivilegesRequired=admin
; Velmor.exe is a 64-bit program and installs for x86-64 only.
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputDir=.
OutputBaseFilename=velmor-setup

[Files]
Source: "{#VELMOR_DIR}\Velmor.exe"; DestDir: "{app}"
Source: "{#VELMOR_DIR}\DIFXAPI.dll"; DestDir: "{app}"
Source: "{#DRIVER_DIR}\*"; DestDir: "{app}\driver"; Flags: recursesubdirs

[Code]
var
  // The lines of the tool's latest run.
  Lines: TArrayOfString;
  // Set when the driver was not installed: Setup then exits with 4.
  Failed: Boolean;

// ExecAndLogOutput's callback: logs each line and keeps it.
procedure KeepLine(const S: String; const Error, FirstLine: Boolean);
var
  Count: Integer;
begin
  if Error then begin
    Log('Reading the output of Velmor.exe failed: ' + S);
    Exit;
  end;
  Log('Velmor.exe: ' + S);
  Count := GetArrayLength(Lines);
  SetArrayLength(Lines, Count + 1);
  Lines[Count] := S;
end;

function DriverInf(): String;
begin
  Result := ExpandConstant('{app}\driver\{#DRIVER_INF}');
end;

// Runs Velmor.exe with Option (/i or /u) on the installed INF and keeps its
// lines. The exit status says nothing: the tool exits 0 for every outcome.
procedure RunVelmor(const Option: String);
var
  ResultCode: Integer;
begin
  SetArrayLength(Lines, 0);
  if not ExecAndLogOutput(ExpandConstant('{app}\Velmor.exe'), Option + ' "' + DriverInf() + '"',
      ExpandConstant('{app}'), SW_SHOWNORMAL, ewWaitUntilTerminated, ResultCode, @KeepLine) then
    Log('Velmor.exe could not be started: ' + SysErrorMessage(ResultCode));
end;

function StartsWith(const S, Head: String): Boolean;
begin
  Result := Copy(S, 1, Length(Head)) = Head;
end;

function EndsWith(const S, Tail: String): Boolean;
begin
  Result := (Length(S) >= Length(Tail)) and
    (Copy(S, Length(S) - Length(Tail) + 1, Length(Tail)) = Tail);
end;

// The line at Index, or '' where the tool wrote fewer lines.
function Line(Index: Integer): String;
begin
  Result := '';
  if Index < GetArrayLength(Lines) then
    Result := Lines[Index];
end;

// The outcome is the line after the attempt line. Installed, or staged only
// (the package is installed on a matching device when one appears), with
// one of the three reasons for that on the line after it.
function InstallSucceeded(): Boolean;
var
  Reason: String;
begin
  Result := False;
  if not StartsWith(Line(0), 'INFO: Attempting to install ') then
    Exit;
  if StartsWith(Line(1), 'SUCCESS:') then
    Result := True
  else if StartsWith(Line(1), 'INFO: the driver package ') and
      EndsWith(Line(1), ' was successfully staged on the machine.') then begin
    Reason := Line(2);
    Result := (Reason = 'INFO: All devices found already have a better driver than what is contained in the specified inf file.') or
      (Reason = 'INFO: There aren''t any live devnodes with the device ID contained in the INF.') or
      (StartsWith(Reason, 'INFO: No device IDs found in INF ') and EndsWith(Reason, ' for current platform.'));
  end;
end;

function JoinedLines(): String;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to GetArrayLength(Lines) - 1 do
    Result := Result + #13#10 + Lines[I];
  if Result = '' then
    Result := #13#10 + '(Velmor.exe wrote nothing)';
end;

// What Setup laid out, taken away again when the driver was not installed.
// Setup cannot roll back once its files are in place, so this does.
procedure RemoveFiles();
begin
  DeleteFile(ExpandConstant('{app}\Velmor.exe'));
  DeleteFile(ExpandConstant('{app}\DIFXAPI.dll'));
  DelTree(ExpandConstant('{app}\driver'), True, True, True);
  DeleteFile(ExpandConstant('{uninstallexe}'));
  DeleteFile(ChangeFileExt(ExpandConstant('{uninstallexe}'), '.dat'));
  RegDeleteKeyIncludingSubkeys(HKLM64, '{#UNINSTALL_KEY}');
  RemoveDir(ExpandConstant('{app}'));
end;

// Once the files and the uninstaller are in place: installed, or the files
// go again and Setup fails with the tool's lines (logged and shown).
procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep <> ssPostInstall then
    Exit;
  RunVelmor('/i');
  if InstallSucceeded() then
    Exit;
  Failed := True;
  RemoveFiles();
  Log('The driver could not be installed; the files were removed.');
  SuppressibleMsgBox('The driver could not be installed:' + JoinedLines(), mbCriticalError, MB_OK, IDOK);
end;

function GetCustomSetupExitCode(): Integer;
begin
  Result := 0;
  if Failed then
    Result := 4;
end;

// Before the files go: removed, or kept because applications depend on it.
// Anything else is reported, and the files go all the same, so that the
// uninstall always finishes.
procedure CurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  if CurUninstallStep <> usUninstall then
    Exit;
  try
    RunVelmor('/u');
    if not StartsWith(Line(0), 'INFO: Attempting to uninstall ') or
        not (StartsWith(Line(1), 'SUCCESS:') or StartsWith(Line(1), 'INFO:')) then
      SuppressibleMsgBox('The driver could not be removed:' + JoinedLines(), mbError, MB_OK, IDOK);
  except
    Log('Velmor.exe could not be run: ' + GetExceptionMessage());
  end;
end;
