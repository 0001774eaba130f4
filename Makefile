# Everything starts here on a fresh Debian 12 machine: each target installs what it needs.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
WIN_BUILD   ?= build-mingw
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo run test test-asan test-release windows-check bench fuzz soak clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program against its simulated measuring device; opens no real serial port.
demo: build
	$(BUILD)/sim/tavelkorn-demo

# The program for a user with a measuring device on a serial port.
run: build
	$(BUILD)/app/tavelkorn

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the cross-compile
# of the Windows inventory backend.
test: test-asan windows-check

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVELKORN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'soak'

# The same suite on the optimised build.
test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE 'soak'

windows-check: deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DTAVELKORN_WINDOWS_CHECK=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)
