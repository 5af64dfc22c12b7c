@echo off
rem Installs or uninstalls driver packages with Velmor.exe, which must sit
rem beside this file with DIFXAPI.dll and VelmorStaged.exe, and turns the
rem tool's lines into an exit status:
rem   install-driver.cmd /i <full path of an INF or a folder>
rem       0 every package installed, 1 installed or staged only (at least one
rem       staged only)
rem   install-driver.cmd /u <full path of an INF or a folder>
rem       0 every package uninstalled or already gone, 1 one kept because
rem       applications use it
rem and 2 for an error, or when there is no outcome at all (the tool did not
rem run, or crashed). With /installer after the path, as an installer's
rem custom action runs it, every outcome that counts as done (installed or
rem staged; uninstalled, gone or kept) gives 0, and every failure 1603.
rem The tool's lines are passed on to standard output.
rem
rem A folder: every *.inf under it, at any depth, is one package; they go
rem in the order of their paths compared without regard to case, and the
rem uninstall goes last first, stopping at the first package that stays. An
rem install is all or none: when one package fails, the packages that this
rem run staged and that were not staged before it are removed again, last
rem first, and the status is the failure's.
rem
rem The uninstall error line carries no code, so after it VelmorStaged.exe
rem tells whether a staged copy of the package is left in the INF folder:
rem none means the package is gone (someone removed it already), and the
rem uninstall succeeds; a copy means that devices still use the driver, and
rem it fails.
rem
rem Paths may hold & ^ % ! ( ) and letters outside ASCII. No path is passed
rem through "call", which would double a ^ and expand a % again, nor written
rem into the command that for /f starts, which a command interpreter parses
rem again: for /f starts this script once more, by its bare name from its own
rem folder, and that run (:velmor_run) takes the paths from the environment
rem (velmor_*) and expands each once, inside quotes. So the script's own file
rem name must hold none of & ^ % ! ( ).
if "%~1"==":velmor_run" goto :velmor_run
setlocal EnableExtensions DisableDelayedExpansion
set "option=%~1"
set "target=%~2"
set "velmor_tool=%~dp0Velmor.exe"
set "velmor_staged=%~dp0VelmorStaged.exe"
set "failed=2"
set "kept=1"
if /i "%~3"=="/installer" (
    set "failed=1603"
    set "kept=0"
)
set "single="
set "tree="
rem A folder by its attributes: Wine's "if exist" finds "<file>\" too.
set "attributes="
for %%T in ("%target%") do set "attributes=%%~aT"
if "%attributes:~0,1%"=="d" (set "tree=%target%") else (set "single=%target%")
set "status=0"
if /i "%option%"=="/u" goto :uninstall

rem ---- install -------------------------------------------------------------------
rem before<N> marks the Nth package as staged before this run (or not known to
rem be absent): the roll-back never removes it.
set "order=up"
set "prev="
set "n=0"
:install_next
call :pick
if not defined inf exit /b %status%
set /a n+=1
set "before%n%="
"%velmor_staged%" "%inf%" >nul 2>&1
if not errorlevel 1 set "before%n%=1"
if errorlevel 2 set "before%n%=1"
call :run
if "%outcome%"=="SUCCESS:" goto :install_next
if "%outcome%"=="INFO:" set "status=%kept%"
if "%outcome%"=="INFO:" goto :install_next
rem The roll-back: the packages before the failed one, last first.
set "order=down"
:roll_back_next
set /a n-=1
if %n% lss 1 exit /b %failed%
call :pick
if defined before%n% goto :roll_back_next
set "option=/u"
call :run
if "%outcome%"=="SUCCESS:" goto :roll_back_next
for %%W in ("%inf%") do echo ERROR: The driver package %%~W could not be removed again after the failure: a device it was installed on may use it now.
goto :roll_back_next

rem ---- uninstall -----------------------------------------------------------------
:uninstall
set "order=down"
set "prev="
:uninstall_next
call :pick
if not defined inf exit /b %status%
call :run
if "%outcome%"=="SUCCESS:" goto :uninstall_next
if "%outcome%"=="INFO:" set "status=%kept%"
if "%outcome%"=="INFO:" goto :uninstall_next
if not "%outcome%"=="ERROR:" exit /b %failed%
rem The uninstall failed, or the package was not there to remove: 0 from
rem VelmorStaged.exe is a staged copy (its path printed), 1 none, anything
rem else no answer, which is a failure.
"%velmor_staged%" "%inf%"
if %errorlevel% equ 1 goto :gone
if %errorlevel% neq 0 exit /b %failed%
echo ERROR: The driver package is still staged: devices may still use its driver. The platform's setup log, %SystemRoot%\INF\setupapi.dev.log, says why.
exit /b %failed%
:gone
echo INFO: No staged copy of the driver package is left: it counts as uninstalled.
goto :uninstall_next

rem Runs the tool with option on inf; sets outcome to the first word of its
rem second line. for /f reads the lines in the console's code page, the one
rem the tool writes them in. %%A is a line's first word, %%B the rest of it.
:run
set "velmor_inf=%inf%"
set "velmor_option=%option%"
set "attempt="
set "outcome="
pushd "%~dp0"
for /f "tokens=1,*" %%A in ('"".\%~nx0" :velmor_run"') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    rem The first line is the attempt; the next one is the outcome.
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
popd
exit /b

rem The run that for /f starts: the tool on the package named in the
rem environment, its lines to standard output.
:velmor_run
"%velmor_tool%" %velmor_option% "%velmor_inf%"
exit /b

rem Sets inf to the package that follows prev in the order (up: by path
rem without regard to case, down: the reverse), or to nothing after the last;
rem prev becomes it. One INF is a list of one. A pattern of a three-letter
rem extension also matches longer ones (x.inf_), so the extension is compared
rem whole.
:pick
set "best="
if defined single if not defined prev set "best=%single%"
if defined tree for /r "%tree%" %%F in (*.inf) do (set "candidate=%%F" & set "extension=%%~xF" & call :consider)
set "inf=%best%"
set "prev=%best%"
exit /b

:consider
if /i not "%extension%"==".inf" exit /b
if "%order%"=="down" goto :consider_down
if defined prev if /i not "%candidate%" GTR "%prev%" exit /b
if defined best if /i not "%candidate%" LSS "%best%" exit /b
set "best=%candidate%"
exit /b
:consider_down
if defined prev if /i not "%candidate%" LSS "%prev%" exit /b
if defined best if /i not "%candidate%" GTR "%best%" exit /b
set "best=%candidate%"
exit /b
