# The two commands of README.md. Both install missing Debian packages first.
BUILD ?= build
WINBUILD ?= build-windows
JOBS ?= $(shell nproc)
# The Windows build needs the mingw-w64 cross compiler and Wine (.ci/install-deps installs both).
HAVE_WINDOWS_TOOLS := $(shell command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 && echo yes)

.PHONY: all deps build test run bench package clean windows windows-test

all: build

deps:
	@.ci/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
ifeq ($(HAVE_WINDOWS_TOOLS),yes)
	@$(MAKE) --no-print-directory windows-test
else
	@echo "Windows suite skipped: the mingw-w64 cross compiler (i686-w64-mingw32-g++-posix) or wine is not installed (make windows installs them)"
endif

# RAZUD32.DLL, its import library and the Windows test programs, cross-built into $(WINBUILD)
# (without debug information, which halves the build); the end-to-end tests use the razud-host
# of the native build.
windows: deps build
	@cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DRAZUD_NATIVE_HOST=$(abspath $(BUILD))/bin/razud-host >/dev/null
	@ninja -C $(WINBUILD) -j $(JOBS)

windows-test: windows
	@echo "== Windows suite (RAZUD32.DLL under Wine)"
	@ctest --test-dir $(WINBUILD) --output-on-failure -j $(JOBS) --repeat after-timeout:2

# The demo needs only the client, the library and the host: build those first (a fraction of the
# whole tree), then run it.
run: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@if [ -f tools/CMakeLists.txt ]; then ninja -C $(BUILD) -j $(JOBS) razud razud-host; else ninja -C $(BUILD) -j $(JOBS); fi
	@if [ -x $(BUILD)/bin/razud ]; then $(BUILD)/bin/razud demo; else $(BUILD)/bin/c_interface_test; fi

# Every benchmark of bench/, built and run one after the other; each prints its figures next to
# its anchors (raw loopback, pgbench when PostgreSQL is installed), then one table of the speed
# goals: figure, anchor, value, goal, met or missed. Takes a few minutes.
bench: build
	@BUILD=$(BUILD) bench/run-all.sh

# The Debian package of everything `cmake --install` installs (build/razud32_VERSION_ARCH.deb).
package: build
	@ninja -C $(BUILD) package

clean:
	rm -rf $(BUILD) $(WINBUILD) build-asan build-fuzz
