@echo off
rem Installs or uninstalls one driver package with Velmor.exe, which must sit
rem beside this file with DIFXAPI.dll and VelmorStaged.exe, and turns the
rem tool's lines into an exit status:
rem   install-driver.cmd /i <full path of the INF>   0 installed, 1 staged only
rem   install-driver.cmd /u <full path of the INF>   0 uninstalled or already
rem                                                  gone, 1 kept because
rem                                                  applications use it
rem and 2 for an error, or when there is no outcome at all (the tool did not
rem run, or crashed). With /installer after the path, as an installer's
rem custom action runs it, every outcome that counts as done (installed or
rem staged; uninstalled, gone or kept) gives 0, and every failure 1603.
rem The tool's lines are passed on to standard output.
rem
rem The uninstall error line carries no code, so after it VelmorStaged.exe
rem tells whether a staged copy of the package is left in the INF folder:
rem none means the package is gone (someone removed it already), and the
rem uninstall succeeds; a copy means that devices still use the driver, and
rem it fails.
setlocal
set "attempt="
set "outcome="
set "failed=2"
set "kept=1"
if /i "%~3"=="/installer" (
    set "failed=1603"
    set "kept=0"
)
rem "call" lets for /f run a command line that starts with a quoted path.
rem for /f reads the lines in the console's code page, the one the tool writes
rem them in. %%A is a line's first word, %%B the rest of it.
for /f "tokens=1,*" %%A in ('call "%~dp0Velmor.exe" %1 "%~2"') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    rem The first line is the attempt; the next one is the outcome.
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
if "%outcome%"=="SUCCESS:" exit /b 0
if "%outcome%"=="INFO:" exit /b %kept%
if /i not "%~1"=="/u" exit /b %failed%
if not "%outcome%"=="ERROR:" exit /b %failed%

rem The uninstall failed, or the package was not there to remove: 0 from
rem VelmorStaged.exe is a staged copy (its path printed), 1 none, anything
rem else no answer, which is a failure.
"%~dp0VelmorStaged.exe" "%~2"
if %errorlevel% equ 1 goto gone
if %errorlevel% neq 0 exit /b %failed%
echo ERROR: The driver package is still staged: devices may still use its driver. The platform's setup log, %SystemRoot%\INF\setupapi.dev.log, says why.
exit /b %failed%

:gone
echo INFO: No staged copy of the driver package is left: it counts as uninstalled.
exit /b 0
