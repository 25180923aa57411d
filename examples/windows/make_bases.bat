@echo off
rem Writes the example message bases into BASES\ beside this file and shows
rem the limits stored in them. squish.cfg names its bases and its log
rem relative to the working folder, so everything runs from this folder.
rem To go on in the same console (cmd):
rem   cd /d FOLDER-OF-THIS-FILE
rem   set SQUISH=%CD%\squish.cfg
rem   ..\arlimat --dry-run
rem   ..\arlimat
setlocal
rem Started by a double click, the window closes as the file ends: it then
rem waits for a key. Explorer starts it as  cmd.exe /c ""FILE" "  and only
rem that form leaves "FILE " (with the blank) once the quotes are dropped and
rem everything up to "/c " is cut; a console or a script never pauses.
set "started=x%cmdcmdline%"
set "started=%started:"=%"
set "started=%started:* /c =%"
set "hold="
if /i "%started%"=="%~f0 " set "hold=1"

cd /d "%~dp0"
set STATUS=1
if not exist squish.cfg (
  echo squish.cfg is not beside make_bases.bat
  goto done
)
arlimat_example_bases.exe .
if errorlevel 1 goto done
set "SQUISH=%~dp0squish.cfg"
"%~dp0..\arlimat.exe" -R
set STATUS=%ERRORLEVEL%

:done
if defined hold pause
exit /b %STATUS%
