@echo off
rem Installs, uninstalls or detects one driver package for a management tool
rem (Intune, Configuration Manager, a Group Policy startup script), which
rem decides by the exit code:
rem   deploy-driver.cmd install     0 installed, or staged for devices that are
rem                                 not there yet; 1618 another operation held
rem                                 the library's lock for its whole wait (retry
rem                                 later); 1603 any other failure, or no outcome
rem   deploy-driver.cmd uninstall   0 uninstalled, or not on the machine to begin
rem                                 with; 1603 refused or failed (devices still
rem                                 use it, applications depend on it)
rem   deploy-driver.cmd detect      0 and one line when a staged copy with the
rem                                 very bytes of the package's INF is in the
rem                                 INF folder; 1 and no output otherwise
rem and 2 with the usage for a missing or unknown verb, or a folder driver\
rem that is missing or holds no INF or more than one. 3010 never comes back:
rem the tool never says that a restart is needed.
rem
rem It lives beside Velmor.exe, DIFXAPI.dll, VelmorStaged.exe, VelmorLog.exe
rem and a folder driver\ with the package's INF and files, and runs from any
rem working folder. The tool's lines pass to standard output. Every run
rem appends the verb, the package, every line of the tool and the exit code
rem to the log SystemRoot\Logs\Velmor\deploy-driver.log through VelmorLog.exe,
rem which keeps that folder to SYSTEM and Administrators and never writes
rem through a link; where it cannot, it says so on standard error and the run
rem goes on.
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set "verb=%~1"
set "log=%here%VelmorLog.exe"

rem The one INF of driver\, counted from inside the folder: Wine's for finds
rem nothing for a quoted pattern. A pattern of a three-letter extension also
rem matches longer ones (x.inf_), so the extension is compared whole. The path
rem is made from the script's own folder: run from a share, pushd's drive
rem letter is gone again after popd.
set "inf="
set "count=0"
if not exist "%here%driver\" goto :counted
pushd "%here%driver"
for %%F in (*.inf) do if /i "%%~xF"==".inf" set /a count+=1
for %%F in (*.inf) do if /i "%%~xF"==".inf" set "inf=%here%driver\%%~nxF"
popd
:counted
set "known="
for %%V in (install uninstall detect) do if /i "%verb%"=="%%V" set "known=1"
if not defined known goto :usage
if not "%count%"=="1" goto :usage
"%log%" deploy-driver deploy-driver.cmd %verb%: "%inf%"
goto :%verb%

:usage
echo USAGE: deploy-driver.cmd install^|uninstall^|detect
echo beside Velmor.exe, DIFXAPI.dll, VelmorStaged.exe and VelmorLog.exe, with the
echo driver package's INF ^(exactly one^) and its files in the folder driver\
"%log%" deploy-driver deploy-driver.cmd usage: exit code 2
exit /b 2

rem "call" lets for /f run a command line that starts with a quoted path; the
rem tool's lines reach it through VelmorLog.exe, which appends them to the
rem log. %%A is a line's first word, %%B the rest of it; the first line is the
rem attempt, the next one the outcome. Only ASCII words of the lines are
rem compared (for /f may turn other letters into "?").
:install
set "attempt="
set "outcome="
set "rest="
for /f "tokens=1,*" %%A in ('call "%here%Velmor.exe" /i "%inf%" ^| "%log%" deploy-driver') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    if defined attempt if not defined outcome set "rest=%%B"
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
set "code=1603"
if "%outcome%"=="SUCCESS:" set "code=0"
rem The three staged outcomes: "INFO: the driver package ... was successfully
rem staged on the machine." and a reason line.
if "%outcome%"=="INFO:" if "%rest:~-39%"=="was successfully staged on the machine." set "code=0"
rem Another operation held the lock for the whole wait: "... Error code - 0x102."
if "%outcome%"=="ERROR:" if "%rest:~-19%"=="Error code - 0x102." set "code=1618"
goto :done

:uninstall
set "attempt="
set "outcome="
for /f "tokens=1,*" %%A in ('call "%here%Velmor.exe" /u "%inf%" ^| "%log%" deploy-driver') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
set "code=1603"
if "%outcome%"=="SUCCESS:" set "code=0"
rem The error line carries no code: the package counts as gone when no staged
rem copy with its bytes is left in the INF folder (VelmorStaged.exe exits 1;
rem 0 is a copy still there; 2, 3 and 4 are no answer).
if "%outcome%"=="ERROR:" call :gone
goto :done

:gone
"%here%VelmorStaged.exe" "%inf%" >nul 2>&1
if errorlevel 2 goto :cannot_tell
if not errorlevel 1 goto :still_staged
set "code=0"
"%log%" deploy-driver deploy-driver.cmd uninstall: no staged copy is left, so the package is gone
exit /b
:still_staged
"%log%" deploy-driver deploy-driver.cmd uninstall: the staged copy is still there
exit /b
:cannot_tell
"%log%" deploy-driver deploy-driver.cmd uninstall: VelmorStaged.exe could not tell whether the package is gone
exit /b

rem Only a STAGED: line of VelmorStaged.exe (its exit 0) is a yes; "not staged"
rem and "no answer" are both a no, with nothing on standard output.
:detect
set "code=1"
for /f "tokens=1,*" %%A in ('call "%here%VelmorStaged.exe" "%inf%" ^| "%log%" deploy-driver') do (
    if "%%A"=="STAGED:" echo %%A %%B
    if not "%%A"=="STAGED:" echo %%A %%B>&2
    if "%%A"=="STAGED:" set "code=0"
)
goto :done

:done
"%log%" deploy-driver deploy-driver.cmd %verb%: exit code %code%
exit /b %code%
