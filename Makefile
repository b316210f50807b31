# The two commands of README.md. Both install missing Debian packages first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test run clean

all: build

deps:
	@.ci/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo needs only the client, the library and the host: build those first (a fraction of the
# whole tree), then run it.
run: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@if [ -f tools/CMakeLists.txt ]; then ninja -C $(BUILD) -j $(JOBS) razud razud-host; else ninja -C $(BUILD) -j $(JOBS); fi
	@if [ -x $(BUILD)/bin/razud ]; then $(BUILD)/bin/razud demo; else $(BUILD)/bin/c_interface_test; fi

clean:
	rm -rf $(BUILD) build-asan build-fuzz
