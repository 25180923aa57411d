@echo off
rem The nightly reset, for a scheduled task (arlimat-task.xml runs it).
rem A task keeps no console output, so what Arlimat writes on standard
rem error (one line for each thing to act on, with the file and the reason)
rem is appended to ERRORS, beside the log, followed by a line with the date
rem and the exit status when that is not 0. The log (LOGFILE in squish.cfg)
rem gets every line of every run, so the console output goes nowhere.
rem --strict ends with exit status 6 when anything needed attention, so the
rem task's "Last Run Result" says whether to look.
rem
rem As it stands it resets the example beside it. For your system set the
rem four lines below to your mail processor's folder (the relative paths of
rem squish.cfg are taken from there), your squish.cfg, a file beside your
rem log (its folder must exist: cmd starts nothing whose redirection fails)
rem and where arlimat.exe is, for example:
rem   set "WORK=C:\SQUISH"
rem   set "SQUISH=C:\SQUISH\squish.cfg"
rem   set "ERRORS=C:\SQUISH\LOG\arlimat-errors.log"
rem   set "ARLIMAT=C:\Arlimat\arlimat.exe"
setlocal
set "WORK=%~dp0"
set "SQUISH=%~dp0squish.cfg"
set "ERRORS=%~dp0arlimat-errors.log"
set "ARLIMAT=%~dp0..\arlimat.exe"

cd /d "%WORK%"
if errorlevel 1 goto no_work
"%ARLIMAT%" --strict >nul 2>>"%ERRORS%"
set STATUS=%ERRORLEVEL%
if %STATUS% NEQ 0 >>"%ERRORS%" echo %DATE% %TIME% arlimat ended with exit status %STATUS%
exit /b %STATUS%

:no_work
>>"%ERRORS%" echo %DATE% %TIME% cannot change to %WORK%, arlimat not started
exit /b 1
