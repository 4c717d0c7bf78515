# Shortcuts for ./dev (which installs what is missing on Debian 12).
.PHONY: run drill test asan bench fuzz release package
SECONDS ?= 60
run drill test asan bench release package:
	./dev $@
fuzz:
	./dev fuzz $(SECONDS)
