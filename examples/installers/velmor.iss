; An Inno Setup installer that installs a product's driver packages with
; Velmor.exe, and an uninstaller that removes them again. Needs Inno Setup
; 6.3 or later, for ExecAndLogOutput.
;
; Lay out, beside this file: Velmor.exe, DIFXAPI.dll, VelmorStaged.exe and
; VelmorRestart.exe (as the release zip holds them), and the driver packages (each INF and every
; file it needs: the whole folder goes in, subfolders included) in a folder
; driver\. Then:
;   iscc /DAPP_NAME="My Driver" /DAPP_VERSION=1.2.0 /DPUBLISHER="My Company" velmor.iss
; Every *.inf under driver\, at any depth, is one package, in the order of
; their paths compared without regard to case; /DDRIVER_INF=<relative path>
; names a single one instead. VELMOR_DIR and DRIVER_DIR name other folders.
; The name and the version are APP_NAME and APP_VERSION here, where the NSIS
; recipe has PRODUCT_NAME and PRODUCT_VERSION: Inno Setup's preprocessor
; defines those two itself (the names of version-resource fields), after the
; command line's /D, so a /D of either would be lost.
;
; Run the installer as an administrator; /VERYSILENT /SUPPRESSMSGBOXES
; /NORESTART /RESTARTEXITCODE=3010 installs silently, /DIR=<folder>
; elsewhere, /LOG=<file> keeps a log, which holds the tool's lines.
;
; Before any file of the product is laid out, Setup installs every package
; from its own temporary folder. When one fails, it removes again those that
; this run staged, changes nothing else and exits with status 7: an
; installed older version keeps its files, packages and entry. When all are
; in, it keeps this version's INFs and the tools in
; %ProgramFiles%\Velmor Packages\<APP_NAME>\<APP_VERSION>\, and only then
; removes the packages of every other version kept there (newest first, each
; with its own INFs' bytes and tools): a device now on the new package lets
; the old one go; one still in use stays staged, and its kept folder with it,
; until an uninstall removes it. Then VelmorRestart.exe tells, for each
; package, whether a device needs a restart; where one does, or where it
; cannot tell, Setup asks for one (silent with /NORESTART: exit status 3010).
; The uninstaller lives in that product folder too, so a deleted install
; folder is no dead end. It removes the packages of every kept version,
; newest first and each version's last first, and fails, keeping the
; product, when one stays staged.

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

; The product's name is its key (the AppId), and with its version a folder
; name under Program Files and part of the uninstall command that management
; tools run through cmd. So neither may hold what a folder name cannot, nor
; braces (Inno Setup's constants) or % (cmd's variables).
#define FolderNameRefused(str S) \
  S == "" || Pos("\", S) || Pos("/", S) || Pos(":", S) || Pos("*", S) || Pos("?", S) || \
  Pos('"', S) || Pos("<", S) || Pos(">", S) || Pos("|", S) || Pos("%", S) || Pos("{", S) || \
  Pos("}", S) || Copy(S, Len(S), 1) == "." || Copy(S, Len(S), 1) == " " || Copy(S, 1, 1) == " "
#if FolderNameRefused(APP_NAME)
  #error APP_NAME must be usable as a folder name, without % and braces: it names the product's folders and its uninstall command
#endif
#if FolderNameRefused(APP_VERSION)
  #error APP_VERSION must be usable as a folder name, without % and braces: it names the folder of the version's kept copies
#endif
#ifdef DRIVER_INF
  #if !FileExists(AddBackslash(SourcePath) + DRIVER_DIR + "\" + DRIVER_INF)
    #error DRIVER_INF names no file in DRIVER_DIR
  #endif
#endif

; The tools shipped beside the packages, written once: Setup lays them out,
; keeps them for each version and removes them from this one list.
#dim ToolFiles[4]
#define ToolFiles[0] "Velmor.exe"
#define ToolFiles[1] "DIFXAPI.dll"
#define ToolFiles[2] "VelmorStaged.exe"
#define ToolFiles[3] "VelmorRestart.exe"
#define I
; The list as one text, "|" between the names, for the code.
#define TOOL_FILES ""
#for {I = 0; I < DimOf(ToolFiles); I++} TOOL_FILES = TOOL_FILES + (I > 0 ? "|" : "") + ToolFiles[I]

; The name and version inside the code's quoted strings.
#define NAME_TEXT StringChange(APP_NAME, "'", "''")
#define VERSION_TEXT StringChange(APP_VERSION, "'", "''")
; The product's kept copies, one folder per version, and its uninstaller.
#define KEPT_DIR "{commonpf64}\Velmor Packages\" + APP_NAME

[Setup]
; One entry per product name; its key is the AppId with "_is1".
AppId={#APP_NAME}
AppName={#APP_NAME}
AppVersion={#APP_VERSION}
AppPublisher={#PUBLISHER}
UninstallDisplayName={#APP_NAME}
DefaultDirName={commonpf64}\{#APP_NAME}
; Beside the kept copies, which only administrators and SYSTEM can change,
; and where deleting the install folder does not take it.
UninstallFilesDir={#KEPT_DIR}
DisableProgramGroupPage=yes
PrivilegesRequired=admin
; Velmor.exe is a 64-bit program and installs for x86-64 only.
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
OutputDir=.
OutputBaseFilename=velmor-setup

; Each shipped file twice: into the install folder, and, for the packages'
; install before any file is laid out, into Setup's temporary folder.
#sub ToolEntries
Source: "{#VELMOR_DIR}\{#ToolFiles[I]}"; DestDir: "{tmp}\velmor"; Flags: dontcopy
Source: "{#VELMOR_DIR}\{#ToolFiles[I]}"; DestDir: "{app}"
#endsub
[Files]
#for {I = 0; I < DimOf(ToolFiles); I++} ToolEntries
Source: "{#DRIVER_DIR}\*"; DestDir: "{tmp}\velmor\driver"; Flags: dontcopy recursesubdirs
Source: "{#DRIVER_DIR}\*"; DestDir: "{app}\driver"; Flags: recursesubdirs

[UninstallDelete]
; The install folder goes too when Setup's files were all that it held, and
; so do the product's folder of kept copies and the one above it.
Type: dirifempty; Name: "{app}"
Type: dirifempty; Name: "{#KEPT_DIR}"
Type: dirifempty; Name: "{commonpf64}\Velmor Packages"

[Code]
const
  ToolList = '{#TOOL_FILES}';

var
  // The lines of the latest run of a tool.
  Lines: TArrayOfString;
  // Set when a device installed from a package needs a restart, or when
  // that cannot be told: Setup then asks for one (NeedRestart).
  RestartWanted: Boolean;

// ExecAndLogOutput's callback: logs each line after the tool's name and
// keeps it.
procedure KeepLine(const S: String; const Error, FirstLine: Boolean);
var
  Count: Integer;
begin
  if Error then begin
    Log('Reading the output of a tool failed: ' + S);
    Exit;
  end;
  Log('Velmor.exe: ' + S);
  Count := GetArrayLength(Lines);
  SetArrayLength(Lines, Count + 1);
  Lines[Count] := S;
end;

procedure LogStagedLine(const S: String; const Error, FirstLine: Boolean);
begin
  Log('VelmorStaged.exe: ' + S);
end;

procedure LogRestartLine(const S: String; const Error, FirstLine: Boolean);
begin
  Log('VelmorRestart.exe: ' + S);
end;

function KeptRoot(): String;
begin
  Result := ExpandConstant('{#StringChange(KEPT_DIR, "'", "''")}');
end;

// The tool list's Index-th file, '' past its end.
function ToolFile(Index: Integer): String;
var
  Rest: String;
  Bar: Integer;
begin
  Rest := ToolList + '|';
  while Index > 0 do begin
    Delete(Rest, 1, Pos('|', Rest));
    Index := Index - 1;
  end;
  Bar := Pos('|', Rest);
  Result := '';
  if Bar > 1 then
    Result := Copy(Rest, 1, Bar - 1);
end;

// ---- Packages ---------------------------------------------------------------

// Whether A sorts before B: paths compared without regard to case, the same
// on every run (the exact text breaks ties).
function SortsBefore(const A, B: String): Boolean;
begin
  Result := (CompareStr(AnsiUppercase(A), AnsiUppercase(B)) < 0) or
    ((AnsiUppercase(A) = AnsiUppercase(B)) and (CompareStr(A, B) < 0));
end;

procedure AddSorted(var List: TArrayOfString; const Item: String);
var
  I: Integer;
begin
  SetArrayLength(List, GetArrayLength(List) + 1);
  I := GetArrayLength(List) - 1;
  while (I > 0) and SortsBefore(Item, List[I - 1]) do begin
    List[I] := List[I - 1];
    I := I - 1;
  end;
  List[I] := Item;
end;

// Every *.inf under Root\Relative, at any depth, as paths relative to Root.
procedure FindInfs(const Root, Relative: String; var List: TArrayOfString);
var
  Found: TFindRec;
begin
  if not FindFirst(Root + '\' + Relative + '*', Found) then
    Exit;
  try
    repeat
      if (Found.Name = '.') or (Found.Name = '..') then
        Continue;
      if Found.Attributes and FILE_ATTRIBUTE_DIRECTORY <> 0 then
        FindInfs(Root, Relative + Found.Name + '\', List)
      else if CompareText(ExtractFileExt(Found.Name), '.inf') = 0 then
        AddSorted(List, Relative + Found.Name);
    until not FindNext(Found);
  finally
    FindClose(Found);
  end;
end;

// The packages under a version's driver folder: DRIVER_INF alone where it
// was given, every INF otherwise.
function Packages(const Folder: String): TArrayOfString;
begin
  SetArrayLength(Result, 0);
#ifdef DRIVER_INF
  if FileExists(Folder + '\driver\{#StringChange(DRIVER_INF, "'", "''")}') then
    AddSorted(Result, '{#StringChange(DRIVER_INF, "'", "''")}');
#else
  FindInfs(Folder + '\driver', '', Result);
#endif
end;

// ---- The tools --------------------------------------------------------------

// The tools' working folder: Setup's own temporary one, so that no kept
// folder is held by a tool while it is being removed.
function WorkFolder(): String;
begin
  Result := ExpandConstant('{tmp}');
end;

// Runs Velmor.exe of Folder with Option (/i or /u) on the package Inf and
// keeps its lines. Its exit status says nothing: it exits 0 for every
// outcome.
procedure RunVelmor(const Folder, Option, Inf: String);
var
  ResultCode: Integer;
begin
  SetArrayLength(Lines, 0);
  if not ExecAndLogOutput(Folder + '\Velmor.exe', Option + ' "' + Inf + '"', WorkFolder(), SW_HIDE,
      ewWaitUntilTerminated, ResultCode, @KeepLine) then
    Log('Velmor.exe could not be started: ' + SysErrorMessage(ResultCode));
end;

// VelmorStaged.exe of Folder on Inf: 0 staged, 1 not staged, anything else
// (-1 where it did not start) no answer.
function StagedStatus(const Folder, Inf: String): Integer;
begin
  if not ExecAndLogOutput(Folder + '\VelmorStaged.exe', '"' + Inf + '"', WorkFolder(), SW_HIDE,
      ewWaitUntilTerminated, Result, @LogStagedLine) then begin
    Log('VelmorStaged.exe could not be started: ' + SysErrorMessage(Result));
    Result := -1;
  end;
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

// Uninstalls one package with the tools of Folder: removed, kept because
// applications depend on it, or gone already (the error line, which carries
// no code, and VelmorStaged.exe finds no staged copy). Anything else, or no
// answer, means that it stays; the log says why.
function UninstallPackage(const Folder, Inf: String): Boolean;
var
  Status: Integer;
begin
  RunVelmor(Folder, '/u', Inf);
  Result := False;
  if not StartsWith(Line(0), 'INFO: Attempting to uninstall ') then
    Log('The driver package ' + Inf + ' stays: Velmor.exe gave no outcome.')
  else if StartsWith(Line(1), 'SUCCESS:') or StartsWith(Line(1), 'INFO:') then
    Result := True
  else begin
    Status := StagedStatus(Folder, Inf);
    Result := Status = 1;
    if Result then
      Log('No staged copy of the driver package ' + Inf + ' is left: it counts as uninstalled.')
    else if Status = 0 then
      Log('The driver package ' + Inf + ' stays staged: devices may still use its driver. ' +
        'The platform''s setup log, ' + ExpandConstant('{win}') + '\INF\setupapi.dev.log, says why.')
    else
      Log('The driver package ' + Inf + ' stays: VelmorStaged.exe could not tell whether it is ' +
        'still staged (status ' + IntToStr(Status) + ').');
  end;
end;

// ---- Kept copies --------------------------------------------------------------

// Deletes a file, tried again for up to 10 s while it is in use (a tool that
// has just ended). True when it is gone.
function DeleteSoon(const Path: String): Boolean;
var
  Tries: Integer;
begin
  Tries := 0;
  while FileExists(Path) and not DeleteFile(Path) and (Tries < 40) do begin
    Sleep(250);
    Tries := Tries + 1;
  end;
  Result := not FileExists(Path);
end;

// Removes Folder and the folders between it and Top where they are empty.
procedure RemoveEmptyUpTo(Folder: String; const Top: String);
begin
  while (Length(Folder) >= Length(Top)) and RemoveDir(Folder) do
    Folder := ExtractFileDir(Folder);
end;

// Removes a version's kept folder: only what Setup put there (the tools and
// the packages' INFs), and then the folders left empty. True when it is gone.
function RemoveKept(const Folder: String): Boolean;
var
  Infs: TArrayOfString;
  I: Integer;
begin
  FindInfs(Folder + '\driver', '', Infs);
  for I := 0 to GetArrayLength(Infs) - 1 do
    if DeleteSoon(Folder + '\driver\' + Infs[I]) then
      RemoveEmptyUpTo(ExtractFileDir(Folder + '\driver\' + Infs[I]), Folder + '\driver');
  I := 0;
  while ToolFile(I) <> '' do begin
    DeleteSoon(Folder + '\' + ToolFile(I));
    I := I + 1;
  end;
  I := 0;
  while not RemoveDir(Folder) and DirExists(Folder) and (I < 40) do begin
    Sleep(250);
    I := I + 1;
  end;
  Result := not DirExists(Folder);
  if not Result then
    Log('The kept folder ' + Folder + ' could not be removed whole.');
end;

// Copies the tools and the INFs of the packages from Source into Folder, the
// version's kept folder. False, with why in the log, when a copy fails.
function Keep(const Source, Folder: String; const Infs: TArrayOfString): Boolean;
var
  I: Integer;
begin
  Result := True;
  I := 0;
  while Result and (ToolFile(I) <> '') do begin
    Result := ForceDirectories(Folder) and
      FileCopy(Source + '\' + ToolFile(I), Folder + '\' + ToolFile(I), False);
    if not Result then
      Log('Could not keep ' + ToolFile(I) + ' in ' + Folder + '.');
    I := I + 1;
  end;
  for I := 0 to GetArrayLength(Infs) - 1 do
    if Result then begin
      Result := ForceDirectories(ExtractFileDir(Folder + '\driver\' + Infs[I])) and
        FileCopy(Source + '\driver\' + Infs[I], Folder + '\driver\' + Infs[I], False);
      if not Result then
        Log('Could not keep ' + Infs[I] + ' in ' + Folder + '.');
    end;
end;

// Whether version A is newer than B: compared part by part between the dots,
// as numbers where both parts are, else as text.
function NewerVersion(A, B: String): Boolean;
var
  PartA, PartB: String;
  NumberA, NumberB: Integer;
begin
  Result := False;
  while (A <> '') or (B <> '') do begin
    PartA := Copy(A, 1, Pos('.', A + '.') - 1);
    PartB := Copy(B, 1, Pos('.', B + '.') - 1);
    Delete(A, 1, Length(PartA) + 1);
    Delete(B, 1, Length(PartB) + 1);
    NumberA := StrToIntDef(PartA, -1);
    NumberB := StrToIntDef(PartB, -1);
    if (NumberA >= 0) and (NumberB >= 0) then begin
      if NumberA <> NumberB then begin
        Result := NumberA > NumberB;
        Exit;
      end;
    end else if CompareText(PartA, PartB) <> 0 then begin
      Result := CompareText(PartA, PartB) > 0;
      Exit;
    end;
  end;
end;

// The kept versions of the product, newest first.
function KeptVersions(): TArrayOfString;
var
  Found: TFindRec;
  I: Integer;
begin
  SetArrayLength(Result, 0);
  if not FindFirst(KeptRoot() + '\*', Found) then
    Exit;
  try
    repeat
      if (Found.Attributes and FILE_ATTRIBUTE_DIRECTORY <> 0) and (Found.Name <> '.') and
          (Found.Name <> '..') then begin
        SetArrayLength(Result, GetArrayLength(Result) + 1);
        I := GetArrayLength(Result) - 1;
        while (I > 0) and NewerVersion(Found.Name, Result[I - 1]) do begin
          Result[I] := Result[I - 1];
          I := I - 1;
        end;
        Result[I] := Found.Name;
      end;
    until not FindNext(Found);
  finally
    FindClose(Found);
  end;
end;

// Whether two files have the same bytes (both read whole: INFs are small).
function SameBytes(const A, B: String): Boolean;
var
  BytesA, BytesB: AnsiString;
begin
  Result := LoadStringFromFile(A, BytesA) and LoadStringFromFile(B, BytesB) and (BytesA = BytesB);
end;

// Whether the INF has the bytes of one of the packages kept in Spared: then
// it is that package (the platform stages one copy of identical INFs), which
// stays.
function SparedPackage(const Inf, Spared: String): Boolean;
var
  Infs: TArrayOfString;
  I: Integer;
begin
  Result := False;
  if Spared = '' then
    Exit;
  Infs := Packages(Spared);
  for I := 0 to GetArrayLength(Infs) - 1 do
    if not Result and SameBytes(Inf, Spared + '\driver\' + Infs[I]) then
      Result := True;
  if Result then
    Log('The driver package ' + Inf + ' is also this version''s: it stays.');
end;

// Removes the packages of a kept version, last first, with its own tools and
// INFs, and then its kept folder; those that are also packages of the version
// kept in Spared stay (none when Spared is ''). Stops at the first package
// that stays when StopAtFirst (an uninstall, which can be run again), else
// goes on to the others. True when every package is gone.
function RemoveVersion(const Version, Spared: String; StopAtFirst: Boolean): Boolean;
var
  Folder, Inf: String;
  Infs: TArrayOfString;
  I: Integer;
begin
  Folder := KeptRoot() + '\' + Version;
  Infs := Packages(Folder);
  Result := True;
  for I := GetArrayLength(Infs) - 1 downto 0 do begin
    Inf := Folder + '\driver\' + Infs[I];
    if (Result or not StopAtFirst) and not SparedPackage(Inf, Spared) and
        not UninstallPackage(Folder, Inf) then
      Result := False;
  end;
  if Result then
    RemoveKept(Folder)
  else
    Log('Version ' + Version + ' stays kept in ' + Folder + ' while a package of it is staged.');
end;

// ---- Restarts ---------------------------------------------------------------

// After a successful install: whether a device installed from one of the
// packages needs a restart. VelmorRestart.exe exits 0 for none, 3010 for a
// restart needed and anything else where it cannot tell, which counts as
// needed. An uninstall needs none of ours: it succeeds only when no device
// uses the package.
procedure AskForRestart(const Folder: String; const Infs: TArrayOfString);
var
  I, Status: Integer;
begin
  for I := 0 to GetArrayLength(Infs) - 1 do begin
    if not ExecAndLogOutput(Folder + '\VelmorRestart.exe', '"' + Folder + '\driver\' + Infs[I] + '"',
        WorkFolder(), SW_HIDE, ewWaitUntilTerminated, Status, @LogRestartLine) then begin
      Log('VelmorRestart.exe could not be started: ' + SysErrorMessage(Status));
      Status := -1;
    end;
    if Status = 3010 then begin
      Log('A device installed from ' + Infs[I] + ' needs a restart.');
      RestartWanted := True;
    end else if Status <> 0 then begin
      Log('Could not tell whether a device installed from ' + Infs[I] + ' needs a restart ' +
        '(status ' + IntToStr(Status) + '): a restart is asked for.');
      RestartWanted := True;
    end;
  end;
end;

function NeedRestart(): Boolean;
begin
  Result := RestartWanted;
end;

// ---- Install ------------------------------------------------------------------

// Before any file is laid out: every package in, or none. Returns why Setup
// stops, '' to go on.
function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  Source, Inf, Failure: String;
  Infs, Versions: TArrayOfString;
  WasStaged: array of Boolean;
  KeptBefore: Boolean;
  I, Done: Integer;
begin
  Result := '';
  Source := ExpandConstant('{tmp}\velmor');
  KeptBefore := DirExists(KeptRoot() + '\{#VERSION_TEXT}');
  ExtractTemporaryFiles('{tmp}\velmor\*');
  Infs := Packages(Source);
  if GetArrayLength(Infs) = 0 then begin
    Result := 'The setup holds no driver package (no .inf file under its driver folder).';
    Log(Result);
    Exit;
  end;
  // What was staged before this run (or cannot be told) is never removed
  // again by it.
  SetArrayLength(WasStaged, GetArrayLength(Infs));
  for I := 0 to GetArrayLength(Infs) - 1 do
    WasStaged[I] := StagedStatus(Source, Source + '\driver\' + Infs[I]) <> 1;
  Failure := '';
  Done := 0;
  while (Failure = '') and (Done < GetArrayLength(Infs)) do begin
    Inf := Source + '\driver\' + Infs[Done];
    RunVelmor(Source, '/i', Inf);
    if not InstallSucceeded() then
      Failure := 'The driver package ' + Infs[Done] + ' could not be installed:' + JoinedLines();
    Done := Done + 1;
  end;
  if (Failure = '') and not Keep(Source, KeptRoot() + '\{#VERSION_TEXT}', Infs) then
    Failure := 'The driver packages could not be kept in ' + KeptRoot() + '\{#VERSION_TEXT}.';
  if Failure <> '' then begin
    Log(Failure);
    // All or none: what this run staged goes again, last first.
    for I := Done - 1 downto 0 do
      if not WasStaged[I] and (StagedStatus(Source, Source + '\driver\' + Infs[I]) <> 1) and
          not UninstallPackage(Source, Source + '\driver\' + Infs[I]) then
        Log('The driver package ' + Infs[I] + ', staged by this run, could not be removed again.');
    if not KeptBefore and DirExists(KeptRoot() + '\{#VERSION_TEXT}') then
      RemoveKept(KeptRoot() + '\{#VERSION_TEXT}');
    RemoveEmptyUpTo(KeptRoot(), ExtractFileDir(KeptRoot()));
    Result := Failure;
    Exit;
  end;
  // Only now the other versions' packages: a device that the new package
  // took lets the old one go; one still in use stays, and the upgrade goes on.
  Versions := KeptVersions();
  for I := 0 to GetArrayLength(Versions) - 1 do
    if Versions[I] <> '{#VERSION_TEXT}' then begin
      Log('Removing the packages of the kept version ' + Versions[I] + '.');
      RemoveVersion(Versions[I], KeptRoot() + '\{#VERSION_TEXT}', False);
    end;
  AskForRestart(KeptRoot() + '\{#VERSION_TEXT}', Infs);
end;

// ---- Uninstall ------------------------------------------------------------------

// Before anything goes: the packages of every kept version, newest first.
// When one stays, the uninstall stops and the product stays, so that it can
// be run again.
function InitializeUninstall(): Boolean;
var
  Versions: TArrayOfString;
  I: Integer;
begin
  Result := True;
  Versions := KeptVersions();
  if GetArrayLength(Versions) = 0 then
    Log('No kept version of {#NAME_TEXT} is in ' + KeptRoot() + ': no driver package to remove.');
  for I := 0 to GetArrayLength(Versions) - 1 do
    if Result then
      Result := RemoveVersion(Versions[I], '', True);
  if Result then
    Exit;
  Log('A driver package could not be removed; the uninstall stops, and the product stays.');
  // A silent uninstall (the entry's quiet command is /SILENT) shows nothing
  // that would wait for a click: a management tool runs it unattended.
  if not UninstallSilent() then
    MsgBox('A driver package could not be removed:' + JoinedLines() + #13#10 +
      'See the platform''s setup log, ' + ExpandConstant('{win}') + '\INF\setupapi.dev.log.',
      mbCriticalError, MB_OK);
end;
