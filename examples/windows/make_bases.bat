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
cd /d "%~dp0"
if not exist squish.cfg exit /b 1
arlimat_example_bases.exe .
if errorlevel 1 exit /b 1
set "SQUISH=%~dp0squish.cfg"
"%~dp0..\arlimat.exe" -R
exit /b %ERRORLEVEL%
