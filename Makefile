# Shortcuts for ./dev (which installs what is missing on Debian 12).
.PHONY: run drill test asan bench fuzz release
SECONDS ?= 60
run drill test asan bench release:
	./dev $@
fuzz:
	./dev fuzz $(SECONDS)
