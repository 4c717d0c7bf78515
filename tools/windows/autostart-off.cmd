@echo off
rem The node no longer starts when you log in.
"%~dp0witness.exe" --remove-autostart
pause
