; An Inno Setup installer that installs one driver package with Velmor.exe,
; and an uninstaller that removes it again. Needs Inno Setup 6.3 or later,
; for ExecAndLogOutput.
;
; Lay out, beside this file: Velmor.exe, DIFXAPI.dll and VelmorStaged.exe (as
; the release zip holds them), and the driver package (its INF and every
; file it needs: the whole folder goes in) in a folder driver\. Then:
;   iscc /DAPP_NAME="My Driver" /DAPP_VERSION=1.2.0 /DPUBLISHER="My Company" /DDRIVER_INF=mydriver.inf velmor.iss
; VELMOR_DIR and DRIVER_DIR name other folders. The name and the version are
; APP_NAME and APP_VERSION here, where the NSIS recipe has PRODUCT_NAME and
; PRODUCT_VERSION: Inno Setup's preprocessor defines those two itself (the
; names of version-resource fields), after the command line's /D, so a /D
; of either would be lost.
;
; Run the installer as an administrator; /VERYSILENT /SUPPRESSMSGBOXES
; installs silently, /DIR=<folder> elsewhere, /LOG=<file> keeps a log. The
; tool's lines go to that log. Unless the driver was installed or staged,
; Setup shows them, takes its files away again and exits with status 4: no
; files, no uninstall entry.
;
; The uninstall entry (one per APP_NAME) holds DisplayName,
; DisplayVersion, Publisher, UninstallString and QuietUninstallString, which
; Inno Setup writes. The uninstaller fails, and keeps the product, when the
; driver package stays staged. Installing a product whose entry is there
; already uninstalls that one first.

#ifndef APP_NAME
  #define APP_NAME "Velmor sample driver"
#endif
#ifndef APP_VERSION
  #define APP_VERSION "1.0.0"
#endif
#ifndef PUBLISHER
  #define PUBLISHER "Velmor sample"
#endif
#ifndef VELMOR_DIR
  #define VELMOR_DIR "."
#endif
#ifndef DRIVER_DIR
  #define DRIVER_DIR "driver"
#endif
#ifndef DRIVER_INF
  #define DRIVER_INF "sample.inf"
#endif
#define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\" + APP_NAME + "_is1"

[Setup]
; One entry per product name; its key is the AppId with "_is1".
AppId={#APP_NAME}
AppName={#APP_NAME}
AppVersion={#APP_VERSION}
AppPublisher={#PUBLISHER}
UninstallDisplayName={#APP_NAME}
DefaultDirName={commonpf64}\{#APP_NAME}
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
Source: "{#VELMOR_DIR}\VelmorStaged.exe"; DestDir: "{app}"
Source: "{#DRIVER_DIR}\*"; DestDir: "{app}\driver"; Flags: recursesubdirs

[UninstallDelete]
; The folder goes too, also when Setup found it there (a version installed
; over another).
Type: dirifempty; Name: "{app}"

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

// Path, with a blank before it, where it is still there; '' otherwise.
function IfLeft(const Path: String): String;
begin
  Result := '';
  if FileExists(Path) or DirExists(Path) then
    Result := ' ' + Path;
end;

// Those of Setup's files in the install folder that are still there, or ''
// when none is.
function FilesLeft(): String;
begin
  Result := IfLeft(ExpandConstant('{app}\Velmor.exe')) + IfLeft(ExpandConstant('{app}\DIFXAPI.dll')) +
    IfLeft(ExpandConstant('{app}\VelmorStaged.exe')) + IfLeft(ExpandConstant('{app}\driver')) +
    IfLeft(ExpandConstant('{uninstallexe}')) +
    IfLeft(ChangeFileExt(ExpandConstant('{uninstallexe}'), '.dat'));
end;

// Whether a folder holds anything (files of the user's, say).
function FolderHolds(const Folder: String): Boolean;
var
  Found: TFindRec;
begin
  Result := False;
  if FindFirst(Folder + '\*', Found) then begin
    try
      repeat
        Result := (Found.Name <> '.') and (Found.Name <> '..');
      until Result or not FindNext(Found);
    finally
      FindClose(Found);
    end;
  end;
end;

// What Setup laid out, taken away again when the driver was not installed.
// Setup cannot roll back once its files are in place, so this does. The
// tool has ended, but a file it ran from or a folder it worked in can stay
// in use a moment longer: each step is tried again for up to 10 s. Returns
// what could not be removed, '' when all went.
function RemoveFiles(): String;
var
  Tries: Integer;
begin
  RegDeleteKeyIncludingSubkeys(HKLM64, '{#UNINSTALL_KEY}');
  Tries := 0;
  repeat
    if Tries > 0 then
      Sleep(250);
    Tries := Tries + 1;
    DeleteFile(ExpandConstant('{app}\Velmor.exe'));
    DeleteFile(ExpandConstant('{app}\DIFXAPI.dll'));
    DeleteFile(ExpandConstant('{app}\VelmorStaged.exe'));
    DelTree(ExpandConstant('{app}\driver'), True, True, True);
    DeleteFile(ExpandConstant('{uninstallexe}'));
    DeleteFile(ChangeFileExt(ExpandConstant('{uninstallexe}'), '.dat'));
    Result := FilesLeft();
    // The folder goes too, unless it holds files that are not Setup's.
    if (Result = '') and DirExists(ExpandConstant('{app}')) and
        not RemoveDir(ExpandConstant('{app}')) and FolderHolds(ExpandConstant('{app}')) then
      Break;
  until ((Result = '') and not DirExists(ExpandConstant('{app}'))) or (Tries >= 40);
  if (Result = '') and DirExists(ExpandConstant('{app}')) and not FolderHolds(ExpandConstant('{app}')) then
    Result := ' ' + ExpandConstant('{app}');
end;

// Once the files and the uninstaller are in place: installed, or the files
// go again and Setup fails with the tool's lines (logged and shown).
procedure CurStepChanged(CurStep: TSetupStep);
var
  Left: String;
begin
  if CurStep <> ssPostInstall then
    Exit;
  RunVelmor('/i');
  if InstallSucceeded() then
    Exit;
  Failed := True;
  Left := RemoveFiles();
  if Left = '' then
    Log('The driver could not be installed; the files were removed.')
  else
    Log('The driver could not be installed; these could not be removed:' + Left);
  SuppressibleMsgBox('The driver could not be installed:' + JoinedLines(), mbCriticalError, MB_OK, IDOK);
end;

function GetCustomSetupExitCode(): Integer;
begin
  Result := 0;
  if Failed then
    Result := 4;
end;

// A product of this name is there already (an older version, say): it goes
// first, through its own uninstaller, which this waits for.
function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  Uninstaller: String;
  ResultCode: Integer;
  Waited: Integer;
begin
  Result := '';
  if not RegQueryStringValue(HKLM64, '{#UNINSTALL_KEY}', 'UninstallString', Uninstaller) then
    Exit;
  Log('Uninstalling the installed {#APP_NAME} first: ' + Uninstaller);
  if not Exec(RemoveQuotes(Uninstaller), '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART', '', SW_HIDE,
      ewWaitUntilTerminated, ResultCode) or (ResultCode <> 0) then begin
    Result := 'The installed {#APP_NAME} could not be uninstalled (status ' +
      IntToStr(ResultCode) + ').';
    Exit;
  end;
  // The uninstaller's last phase deletes the uninstaller itself just after
  // the one waited for has ended: up to 10 s for that.
  Waited := 0;
  while FileExists(RemoveQuotes(Uninstaller)) and (Waited < 100) do begin
    Sleep(100);
    Waited := Waited + 1;
  end;
end;

// ExecAndLogOutput's callback for VelmorStaged.exe: logs its line.
procedure LogLine(const S: String; const Error, FirstLine: Boolean);
begin
  Log('VelmorStaged.exe: ' + S);
end;

// After the uninstall error line, which carries no code: whether a staged
// copy of the package is left. VelmorStaged.exe exits 1 when none is (the
// package was removed already), 0 when one is (devices may still use it),
// and otherwise it could not tell, which is no answer.
function PackageGone(): Boolean;
var
  ResultCode: Integer;
begin
  Result := False;
  if not ExecAndLogOutput(ExpandConstant('{app}\VelmorStaged.exe'), '"' + DriverInf() + '"',
      ExpandConstant('{app}'), SW_HIDE, ewWaitUntilTerminated, ResultCode, @LogLine) then begin
    Log('VelmorStaged.exe could not be started: ' + SysErrorMessage(ResultCode));
    Exit;
  end;
  Result := ResultCode = 1;
  if Result then
    Log('No staged copy of the driver package is left: it counts as uninstalled.')
  else if ResultCode = 0 then
    Log('The driver package is still staged: devices may still use its driver. ' +
      'The platform''s setup log, ' + ExpandConstant('{win}') + '\INF\setupapi.dev.log, says why.')
  else
    Log('VelmorStaged.exe could not tell whether the driver package is still staged (status ' +
      IntToStr(ResultCode) + ').');
end;

// Before anything goes: removed, kept because applications depend on it, or
// gone already. Anything else stops the uninstall, and the product stays.
function InitializeUninstall(): Boolean;
begin
  RunVelmor('/u');
  Result := StartsWith(Line(0), 'INFO: Attempting to uninstall ') and
    (StartsWith(Line(1), 'SUCCESS:') or StartsWith(Line(1), 'INFO:') or
     (StartsWith(Line(1), 'ERROR:') and PackageGone()));
  if Result then
    Exit;
  Log('The driver could not be removed; the uninstall stops, and the product stays.');
  // A silent uninstall (the entry's quiet command is /SILENT) shows nothing
  // that would wait for a click: a management tool runs it unattended.
  if not UninstallSilent() then
    MsgBox('The driver could not be removed:' + JoinedLines() + #13#10 +
      'See the platform''s setup log, ' + ExpandConstant('{win}') + '\INF\setupapi.dev.log.',
      mbCriticalError, MB_OK);
end;
