@echo off
rem Installs or uninstalls one driver package with Velmor.exe, which must sit
rem beside this file, and turns the tool's lines into an exit status:
rem   install-driver.cmd /i <full path of the INF>   0 installed, 1 staged only
rem   install-driver.cmd /u <full path of the INF>   0 uninstalled, 1 kept
rem                                                  because applications use it
rem and 2 for an error, or when there is no outcome at all (the tool did not
rem run, or crashed). The tool's lines are passed on to standard output.
setlocal
set "attempt="
set "outcome="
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
if "%outcome%"=="INFO:" exit /b 1
exit /b 2
