@echo off
rem Starts the witness node beside this file
rem whenever you log in (a shortcut in your Startup folder).
"%~dp0witness.exe" --install-autostart
pause
