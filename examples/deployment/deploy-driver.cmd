@echo off
rem Installs, upgrades, uninstalls or detects the driver packages of an app
rem folder for a management tool (Intune, Configuration Manager, a Group
rem Policy startup script), which decides by the exit code:
rem   deploy-driver.cmd install     0 every package installed, or staged for
rem                                 devices that are not there yet; 3010 the
rem                                 same, and a device installed from one of
rem                                 them needs a restart (or VelmorRestart.exe
rem                                 could not tell); 1618
rem                                 another operation held the library's lock
rem                                 for its whole wait (retry later); 1603 any
rem                                 other failure, or no outcome
rem   deploy-driver.cmd upgrade     as install; once every package of driver\
rem                                 is in, the packages of the earlier
rem                                 versions in previous\ are removed (one
rem                                 that a device still uses stays, logged,
rem                                 and so does one whose staged copy
rem                                 VelmorStaged.exe cannot tell apart from
rem                                 driver\'s)
rem   deploy-driver.cmd uninstall   0 every package of driver\ and previous\
rem                                 uninstalled, or not on the machine to begin
rem                                 with; 1603 one was refused or failed
rem                                 (devices still use it, applications depend
rem                                 on it), or could not be told gone
rem   deploy-driver.cmd detect      0 and one line for each package when every
rem                                 one has a staged copy with its INF's very
rem                                 bytes; 1 and no output when one has none;
rem                                 3 cannot tell; 4 no administrator rights
rem and 2 with the usage and the reason for a missing or unknown verb, or a
rem folder driver\ that is missing or holds no INF. The script never restarts
rem the machine: 3010 asks the management tool to.
rem
rem Every *.inf under driver\, at any depth, is one package, with the files
rem it names beside it; the packages go in the order of their paths compared
rem without regard to case, and the uninstall goes last first. An install is
rem all or none: when one package fails, the packages that this run staged
rem and that were not staged before it are removed again, last first.
rem
rem It lives beside Velmor.exe, DIFXAPI.dll, VelmorStaged.exe,
rem VelmorRestart.exe, VelmorLog.exe and the folder driver\ (and, for an upgrade, previous\ with the earlier
rem versions' driver folders), and runs from any working folder, also one
rem whose path holds & ^ ! ( ) or letters outside ASCII. The tool's lines
rem pass to standard output. Every run appends the verb, each package, every
rem line of the tool and the exit code to the log
rem SystemRoot\Logs\Velmor\deploy-driver.log through VelmorLog.exe, which
rem keeps that folder to SYSTEM and Administrators and never writes through a
rem link; where it cannot, it says so on standard error and the run goes on.
rem
rem No path is passed through "call", which would double a ^ and expand a %
rem again, nor written into the command that for /f starts, which a command
rem interpreter parses again: for /f starts this script once more, by its
rem bare name from its own folder, and that run (:velmor_run) takes the paths
rem from the environment (velmor_*) and expands each once, inside quotes. So
rem the script's own file name must hold none of & ^ % ! ( ). A pipe's sides
rem are parsed once more where a % could expand, so an app folder or package
rem path that holds a % is refused (exit code 2).
if "%~1"==":velmor_run" goto :velmor_run
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set "verb=%~1"
set "velmor_log=%here%VelmorLog.exe"
set "velmor_tool=%here%Velmor.exe"
set "velmor_staged=%here%VelmorStaged.exe"
set "velmor_restart=%here%VelmorRestart.exe"
set "driver=%here%driver"
set "previous=%here%previous"

set "known="
for %%V in (install upgrade uninstall detect) do if /i "%verb%"=="%%V" set "known=%%V"
set "why=the verb is missing or unknown"
if not defined known goto :usage
set "verb=%known%"
set "why=there is no folder driver\ in %here%"
rem A folder by its attributes: Wine's "if exist" finds "<file>\" too.
set "attributes="
for %%T in ("%driver%") do set "attributes=%%~aT"
if not "%attributes:~0,1%"=="d" goto :usage
set "count=0"
for /r "%driver%" %%F in (*.inf) do if /i "%%~xF"==".inf" set /a count+=1
set "why=the folder %driver%\ holds no INF"
if "%count%"=="0" goto :usage
set "why=the path %here% or a package's path under it holds a percent sign, which cannot be passed on safely"
set "percent="
set "candidate=%here%"
call :find_percent
for /r "%here%" %%F in (*.inf) do (set "candidate=%%F" & call :find_percent)
if defined percent goto :usage
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: %count% package^(s^) in "%driver%"
goto :%verb%

:usage
echo USAGE: deploy-driver.cmd install^|upgrade^|uninstall^|detect
echo beside Velmor.exe, DIFXAPI.dll, VelmorStaged.exe, VelmorRestart.exe and VelmorLog.exe, with the
echo driver packages ^(every INF at any depth^) and their files in the folder driver\
rem The reason, which may hold a path, through delayed expansion: its letters
rem are never parsed (a for list would be, and Wine 10's cmd takes an " in "
rem in its quotes for the keyword).
setlocal EnableDelayedExpansion
echo ERROR: !why!.
endlocal
"%velmor_log%" deploy-driver deploy-driver.cmd usage: "%why%": exit code 2
exit /b 2

rem ---- install, upgrade ------------------------------------------------------
:install
set "tree=%driver%"
call :install_all
if "%code%"=="0" call :restart_check
goto :done

:upgrade
set "tree=%driver%"
call :install_all
if not "%code%"=="0" goto :done
rem Each earlier package that is also one of driver\'s (the same staged copy)
rem stays: removing it would remove the package just installed. So does one
rem where VelmorStaged.exe cannot answer for it or for a package of driver\.
set "tree=%previous%"
set "order=down"
set "prev="
:upgrade_next
call :pick
if not defined inf goto :upgrade_done
set "old=%inf%"
set "velmor_inf=%inf%"
call :staged_copy
set "old_copy=%copy%"
set "shared="
set "untold="
if not defined answer set "untold=1"
if defined old_copy call :shared_with_driver
set "inf=%old%"
set "prev=%old%"
if defined untold goto :upgrade_untold
if defined shared goto :upgrade_shared
call :uninstall_one
if defined gone goto :upgrade_next
"%velmor_log%" deploy-driver deploy-driver.cmd upgrade: the earlier package "%inf%" stays staged ^(%reason%^); a device that the new packages do not match may still use it, and the next uninstall removes it
goto :upgrade_next
:upgrade_shared
"%velmor_log%" deploy-driver deploy-driver.cmd upgrade: the earlier package "%inf%" is also a package of driver\ ^(the same staged copy^), so it stays
goto :upgrade_next
:upgrade_untold
"%velmor_log%" deploy-driver deploy-driver.cmd upgrade: VelmorStaged.exe could not tell whether the earlier package "%inf%" is also a package of driver\ ^(the same staged copy^), so it stays
goto :upgrade_next

:upgrade_done
call :restart_check
goto :done

rem Sets shared when a package of driver\ has the staged copy old_copy, and
rem untold when VelmorStaged.exe cannot answer for one.
:shared_with_driver
set "tree=%driver%"
set "order=up"
set "prev="
:shared_next
call :pick
if not defined inf goto :shared_end
set "velmor_inf=%inf%"
call :staged_copy
if not defined answer set "untold=1"
if /i "%copy%"=="%old_copy%" set "shared=1"
if not defined shared if not defined untold goto :shared_next
:shared_end
set "tree=%previous%"
set "order=down"
exit /b

rem Installs every package of tree in order; sets code (0, 1603 or 1618).
rem before<N> marks the Nth package as staged before this run (or not known
rem to be absent): the roll-back never removes it.
:install_all
set "code=0"
set "order=up"
set "prev="
set "n=0"
:install_next
call :pick
if not defined inf exit /b
set /a n+=1
set "before%n%="
"%velmor_staged%" "%inf%" >nul 2>&1
if not errorlevel 1 set "before%n%=1"
if errorlevel 2 set "before%n%=1"
call :install_one
if "%pkg_code%"=="0" goto :install_next
set "code=%pkg_code%"
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: the package "%inf%" failed, so this run's packages before it are removed again
rem The roll-back: the packages before the failed one, last first.
set "order=down"
:roll_back_next
set /a n-=1
if %n% lss 1 exit /b
call :pick
if defined before%n% goto :roll_back_kept
call :uninstall_one
if defined gone goto :roll_back_next
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: the package "%inf%" could not be removed again ^(%reason%^): a device it was installed on now uses it
goto :roll_back_next
:roll_back_kept
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: the package "%inf%" was staged before this run, so it stays
goto :roll_back_next

rem "%%A" is a line's first word, "%%B" the rest of it; the first line is the
rem attempt, the next one the outcome. Only ASCII words of the lines are
rem compared (for /f may turn other letters into "?").
:install_one
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: "%inf%"
set "velmor_inf=%inf%"
set "attempt="
set "outcome="
set "rest="
set "velmor_option=/i"
pushd "%here%"
for /f "tokens=1,*" %%A in ('"".\%~nx0" :velmor_run tool"') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    if defined attempt if not defined outcome set "rest=%%B"
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
popd
set "pkg_code=1603"
if "%outcome%"=="SUCCESS:" set "pkg_code=0"
rem The three staged outcomes: "INFO: the driver package ... was successfully
rem staged on the machine." and a reason line.
if "%outcome%"=="INFO:" if "%rest:~-39%"=="was successfully staged on the machine." set "pkg_code=0"
rem Another operation held the lock for the whole wait: "... Error code - 0x102."
if "%outcome%"=="ERROR:" if "%rest:~-19%"=="Error code - 0x102." set "pkg_code=1618"
exit /b

rem Once the work was done: VelmorRestart.exe for each package of driver\,
rem its lines to standard output; 0 no restart needed, 3010 needed, anything
rem else cannot tell, which counts as needed. One makes the exit code 3010.
:restart_check
set "tree=%driver%"
set "order=up"
set "prev="
:restart_next
call :pick
if not defined inf exit /b
"%velmor_restart%" "%inf%"
set "restart=%errorlevel%"
if "%restart%"=="0" goto :restart_next
set "code=3010"
if "%restart%"=="3010" goto :restart_needed
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: VelmorRestart.exe could not tell whether a device of "%inf%" needs a restart ^(exit code %restart%^), so a restart counts as needed
goto :restart_next
:restart_needed
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: a device installed from "%inf%" needs a restart
goto :restart_next

rem ---- uninstall ---------------------------------------------------------------
:uninstall
set "code=0"
set "tree=%driver%"
call :uninstall_all
if not "%code%"=="0" goto :done
set "tree=%previous%"
call :uninstall_all
goto :done

rem Uninstalls every package of tree, last first; the first one that stays
rem ends it with code 1603, and the packages before it stay too.
:uninstall_all
set "order=down"
set "prev="
:uninstall_next
call :pick
if not defined inf exit /b
call :uninstall_one
if defined gone goto :uninstall_next
set "code=1603"
"%velmor_log%" deploy-driver deploy-driver.cmd uninstall: the package "%inf%" stays ^(%reason%^), and so do the packages before it
exit /b

rem Uninstalls the package inf; sets gone when it is gone, else reason. The
rem error line carries no code: the package counts as gone when no staged
rem copy with its bytes is left in the INF folder (VelmorStaged.exe exits 1).
:uninstall_one
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: removing "%inf%"
set "velmor_inf=%inf%"
set "gone="
set "reason=no outcome"
set "attempt="
set "outcome="
set "velmor_option=/u"
pushd "%here%"
for /f "tokens=1,*" %%A in ('"".\%~nx0" :velmor_run tool"') do (
    if "%%B"=="" (echo %%A) else (echo %%A %%B)
    if defined attempt if not defined outcome set "outcome=%%A"
    set "attempt=1"
)
popd
if "%outcome%"=="SUCCESS:" set "gone=1"
if "%outcome%"=="INFO:" set "reason=applications depend on it"
if not "%outcome%"=="ERROR:" exit /b
"%velmor_staged%" "%inf%" >nul 2>&1
set "staged=%errorlevel%"
set "reason=VelmorStaged.exe could not tell whether it is gone, exit code %staged%"
if "%staged%"=="0" set "reason=its staged copy is still there: devices may still use its driver"
if not "%staged%"=="1" goto :uninstall_one_stays
set "gone=1"
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: no staged copy is left, so the package is gone
exit /b
:uninstall_one_stays
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: %reason%
exit /b

rem ---- detect ------------------------------------------------------------------
rem First each package's answer (VelmorStaged.exe's exit code: 0 staged, 1
rem not staged, 2 no answer, 3 cannot tell, 4 no administrator rights); one
rem package not staged makes the product absent, whatever the others say.
rem Then, only when every one is staged, their STAGED: lines on standard
rem output; any other line goes to standard error.
:detect
set "tree=%driver%"
set "order=up"
set "prev="
set "absent="
set "unsure="
set "no_rights="
:detect_next
call :pick
if not defined inf goto :detect_answer
"%velmor_staged%" "%inf%" >nul 2>&1
set "staged=%errorlevel%"
"%velmor_log%" deploy-driver deploy-driver.cmd detect: "%inf%": VelmorStaged.exe exit code %staged%
if "%staged%"=="1" set "absent=1"
if "%staged%"=="4" set "no_rights=1"
if not "%staged%"=="0" if not "%staged%"=="1" if not "%staged%"=="4" set "unsure=1"
goto :detect_next
:detect_answer
set "code=0"
if defined unsure set "code=3"
if defined no_rights set "code=4"
if defined absent set "code=1"
set "order=up"
set "prev="
:detect_lines
call :pick
if not defined inf goto :done
set "velmor_inf=%inf%"
set "line="
pushd "%here%"
for /f "tokens=1,*" %%A in ('"".\%~nx0" :velmor_run staged_logged"') do (
    if "%code%"=="0" if "%%A"=="STAGED:" echo %%A %%B
    if not "%code%"=="0" echo %%A %%B>&2
    if not "%%A"=="STAGED:" if "%code%"=="0" echo %%A %%B>&2
    if "%%A"=="STAGED:" set "line=1"
)
popd
rem A copy gone between the two looks: the answer is no longer sure.
if "%code%"=="0" if not defined line set "code=3"
goto :detect_lines

rem ---- the packages in order ---------------------------------------------------
rem Sets inf to the package of tree that follows prev in the order (up: by
rem path without regard to case, down: the reverse), or to nothing after the
rem last; prev becomes it. A pattern of a three-letter extension also
rem matches longer ones (x.inf_), so the extension is compared whole.
:pick
set "best="
for /r "%tree%" %%F in (*.inf) do (set "candidate=%%F" & set "extension=%%~xF" & call :consider)
set "inf=%best%"
set "prev=%best%"
exit /b

rem Sets percent where candidate holds a %: for /f ends its first token there.
:find_percent
for /f "delims=%%" %%P in ("x%candidate%x") do if not "%%P"=="x%candidate%x" set "percent=1"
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

rem Sets copy to the staged copy that VelmorStaged.exe names for velmor_inf,
rem or to nothing; and answer to its exit code where that is an answer: 0
rem with a copy, 1 without one; otherwise (no program, no copy's path with
rem 0, any other code) to nothing.
:staged_copy
set "copy="
set "answer="
pushd "%here%"
for /f "tokens=1,*" %%A in ('"".\%~nx0" :velmor_run staged"') do (
    if "%%A"=="STAGED:" set "copy=%%B"
    if "%%A"=="ANSWER:" set "answer=%%B"
)
popd
if not "%answer%"=="0" set "copy="
if not "%answer%"=="0" if not "%answer%"=="1" set "answer="
if "%answer%"=="0" if not defined copy set "answer="
exit /b

:done
"%velmor_log%" deploy-driver deploy-driver.cmd %verb%: exit code %code%
exit /b %code%

rem The run that for /f starts (see the top): its second word says what to
rem run on the package named in the environment; the lines go to standard
rem output, and through VelmorLog.exe into the log where they are logged.
:velmor_run
if "%~2"=="staged" goto :velmor_run_staged
if "%~2"=="staged_logged" goto :velmor_run_staged_logged
"%velmor_tool%" %velmor_option% "%velmor_inf%" | "%velmor_log%" deploy-driver
exit /b
:velmor_run_staged_logged
"%velmor_staged%" "%velmor_inf%" 2>&1 | "%velmor_log%" deploy-driver
exit /b
:velmor_run_staged
"%velmor_staged%" "%velmor_inf%" 2>nul
echo ANSWER: %errorlevel%
exit /b
