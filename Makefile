# Everything starts here on a fresh Debian 12 machine: each target installs what it needs.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
WIN_BUILD   ?= build-mingw
WINE_BUILD  ?= build-wine
# The program built for Windows against Qt built from source (scripts/windows-qt.sh).
WINQT_BUILD ?= build-windows
ARMHF_BUILD ?= build-armhf
# This machine's build of the station's process tests that start the armhf station under qemu.
ARMHF_HOST_BUILD ?= build-armhf-host
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS  ?= 60
BENCH_SECONDS ?= 60
JOBS        ?= $(shell nproc)
# The README's picture: the demo with this seed, taken when the long chart has a trace too.
SCREENSHOT_SEED  ?= 50
SCREENSHOT_DELAY ?= 40
CMAKE_FLAGS ?=
# Where a compiler cache is installed, a clone builds what another clone built already from it:
# paths are taken relative to the clone, and the folder it is in is left out of the key.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

.PHONY: all deps build demo demo-network screenshot run check test test-asan test-release windows-check windows-test \
        windows-qt windows-build windows-package armhf-build armhf-test package package-check bench \
        fuzz soak clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program against its simulated measuring device; opens no real serial port. Without a
# display it runs under a private Xvfb and leaves a picture in $(BUILD)/tavelkorn-demo.png.
demo: build
	@bash scripts/demo.sh $(BUILD)

# Three simulated stations publishing to a private mosquitto on 127.0.0.1, and the window
# viewing them; without a display it leaves a picture in $(BUILD)/tavelkorn-network.png.
demo-network: build
	@bash scripts/demo-network.sh $(BUILD)

# docs/tavelkorn.png, always under a private Xvfb, with the readout as a German user sees it; then
# docs/tavelkorn-verlauf.png, the history window over a simulated day with a few excursions; and
# docs/tavelkorn-vergleich.png, the comparison window over three simulated stations.
screenshot: build
	@LC_ALL= LC_NUMERIC=de_DE.UTF-8 bash scripts/demo.sh $(BUILD) --screenshot docs/tavelkorn.png \
	  --seed $(SCREENSHOT_SEED) --screenshot-delay $(SCREENSHOT_DELAY)
	@LC_ALL= LC_NUMERIC=de_DE.UTF-8 TZ=Europe/Berlin bash scripts/demo.sh $(BUILD) \
	  --screenshot docs/tavelkorn-verlauf.png --seed $(SCREENSHOT_SEED) --history-day \
	  --screenshot-delay 0
	cmake --build $(BUILD) -j $(JOBS) --target comparison-picture
	@LC_ALL= LC_NUMERIC=de_DE.UTF-8 TZ=Europe/Berlin QT_QPA_PLATFORM=offscreen \
	  $(BUILD)/tests/gui/comparison-picture docs/tavelkorn-vergleich.png

# The program for a user with a measuring device on a serial port.
run: build
	$(BUILD)/app/tavelkorn

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, the cross-compile of
# the Windows inventory backend and its test under wine, the station and its tests built for the
# Raspberry Pi and run under qemu, then the packages and their checks.
test: test-asan windows-check windows-test armhf-test package-check

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVELKORN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'soak'

# The everyday check: the optimised build without sanitizers, and the unit tests.
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit -LE 'soak'

# The same suite on the optimised build.
test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE 'soak'

# The Windows sources that need no Qt cross-compiled for 32-bit Windows, and the whole tree
# configured as a Windows build configures it (Unix-only targets left out, Windows files in).
windows-check: deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DTAVELKORN_WINDOWS_CHECK=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)
	bash scripts/windows-configure-check.sh $(WIN_BUILD)-configure

# The Windows inventory backend and the record file's test built for x86_64 and run under wine64,
# in a private mount namespace with a /dev of its own (tests/windows/run-in-namespace.sh; needs
# root); then the program itself built for Windows, its tests under wine, the window on a private
# Xvfb and the installer.
windows-test: deps windows-build
	cmake -S . -B $(WINE_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DTAVELKORN_WINDOWS_CHECK=ON -DTAVELKORN_WINDOWS_TEST=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINE_BUILD) -j $(JOBS)
	ctest --test-dir $(WINE_BUILD) --output-on-failure
	ctest --test-dir $(WINQT_BUILD) --output-on-failure -j $(JOBS)

# Qt Base and Qt Serial Port for 64-bit Windows, built once from the vendored sources into
# ~/.cache/tavelkorn (about 25 minutes on 8 cores the first time, seconds afterwards).
windows-qt: deps
	@bash scripts/windows-qt.sh >/dev/null

# tavelkorn.exe and its tests, built with mingw-w64 against that Qt.
windows-build: deps
	qt=$$(bash scripts/windows-qt.sh) && \
	cmake -S . -B $(WINQT_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_PREFIX_PATH="$$qt" -DQT_HOST_PATH=/usr \
	  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
	  $(CMAKE_FLAGS)
	cmake --build $(WINQT_BUILD) -j $(JOBS)

# $(WINQT_BUILD)/tavelkorn-<version>-win64.zip, the program's folder with its DLLs and plugins,
# and tavelkorn-<version>-win64.exe, its NSIS installer, beside it.
windows-package: windows-build
	cd $(WINQT_BUILD) && cpack -G "ZIP;NSIS"

# The station, the simulated device and their tests cross-built for the Raspberry Pi (32-bit
# Raspberry Pi OS, Debian armhf) with Debian's cross compiler and armhf multiarch libraries.
armhf-build:
	@bash scripts/install-deps.sh --armhf
	cmake -S . -B $(ARMHF_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVELKORN_STATION_ONLY=ON \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake $(CMAKE_FLAGS)
	cmake --build $(ARMHF_BUILD) -j $(JOBS)

# Those tests under qemu-arm (ctest starts each through the toolchain's emulator); then the
# station's and the publishing tests, which start the station program, built for this machine
# and run against the armhf station under qemu-arm. The page's tests (seconds on time, a browser)
# run against the native station only: under the emulator their timing says nothing. The grid
# events' tests start no station. The database's writer alone runs under qemu-arm with the rest;
# here only the station writing to it.
ARMHF_STATION_TESTS = test_stationoptions test_station test_mqtt test_metrics test_tsdbservers
ARMHF_STATION = $(CURDIR)/$(ARMHF_BUILD)/tests/station/tavelkorn-station-emulated
armhf-test: armhf-build
	ctest --test-dir $(ARMHF_BUILD) --output-on-failure -j $(JOBS) -LE 'soak'
	cmake -S . -B $(ARMHF_HOST_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DTAVELKORN_STATION_UNDER_TEST=$(ARMHF_STATION) $(CMAKE_FLAGS)
	cmake --build $(ARMHF_HOST_BUILD) -j $(JOBS) --target $(ARMHF_STATION_TESTS)
	ctest --test-dir $(ARMHF_HOST_BUILD)/tests/station --output-on-failure -j $(JOBS)
	ctest --test-dir $(ARMHF_HOST_BUILD)/tests/publish --output-on-failure -j $(JOBS) \
	  -E 'test_web_NOT_BUILT|test_gridevents_NOT_BUILT|test_tsdb_NOT_BUILT|RealDatabase'

# The Debian packages from the optimised build, $(BUILD)/tavelkorn_<version>_amd64.deb and
# tavelkorn-station_<version>_amd64.deb, and the station's for the Raspberry Pi,
# tavelkorn-station_<version>_armhf.deb, beside them; the configure step makes sure a build
# directory made before is optimised too.
package: deps armhf-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack
	cd $(ARMHF_BUILD) && cpack
	cp $(ARMHF_BUILD)/tavelkorn-station_*_armhf.deb $(BUILD)/

# What the package ships checked as a desktop, a software centre, man and lintian read it.
package-check: package
	bash scripts/package-check.sh $(BUILD)

# Speed, cost and memory of the running program, printed as a table and written as JSON.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVELKORN_BUILD_BENCH=ON \
	  -DTAVELKORN_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	BENCH_SECONDS=$(BENCH_SECONDS) bash bench/run.sh $(BENCH_BUILD)

# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, bounded to FUZZ_SECONDS.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVELKORN_BUILD_FUZZ=ON -DTAVELKORN_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh $(FUZZ_BUILD)

# Long runs against the simulated device: flood, open/close cycles, hang-ups.
soak: build
	ctest --test-dir $(BUILD) --output-on-failure -L soak

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD) $(WIN_BUILD)-configure $(WINE_BUILD) $(WINQT_BUILD) \
	  $(BENCH_BUILD) \
	  $(FUZZ_BUILD) $(ARMHF_BUILD) $(ARMHF_HOST_BUILD)
