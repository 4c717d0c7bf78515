@echo off
rem Runs the alarm command set in
rem witness-settings.txt with a sample verdict and shows how it went.
"%~dp0witness.exe" --test-alarm
pause
