# The two commands a newcomer needs: `make demo` and `make test`.
# Both install what is missing, configure, build, then run.
# JOBS sets the parallel compiles (the number of cores by default);
# VERBOSE=1 shows every command instead of CMake's progress lines alone.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
BENCH   ?= build-bench
FUZZ    ?= build-fuzz
WIN     ?= build-windows
CMAKE_FLAGS ?=
PREFIX  ?= /usr/local
# Quiet unless asked: no "Entering directory" lines, no configure chatter.
MAKEFLAGS += --no-print-directory
QUIET   := $(if $(VERBOSE),,>/dev/null)
# make fuzz: seconds for each fuzz target (they run side by side); make soak:
# the same for the long run, and the operations of the index model test.
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 3600
SOAK_OPS     ?= 100000000

.PHONY: all deps deps-build build build-asan build-fuzz test test-normal test-asan test-fuzz test-package windows test-windows fuzz soak demo slideshow bench bench-install install deb clean

all: build

# Everything the tests need; deps-build only what building and the demo need.
deps:
	@scripts/install-deps test

deps-build:
	@scripts/install-deps build

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DHOLV_SANITIZE=ON $(CMAKE_FLAGS) $(QUIET)

# Configured every time (a second or two): the tests join the build as soon
# as GoogleTest is there, after a `make demo` that did without it.
build: deps-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) $(QUIET)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

# The fuzz targets build apart, with clang and coverage for everything.
$(FUZZ)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLV_SANITIZE=ON -DHOLV_TESTS=OFF \
	  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	  -DHOLV_PARTS="platform;pc;index;tools;roster;slideshow;tests;fuzz" $(CMAKE_FLAGS) $(QUIET)

build-fuzz: deps $(FUZZ)/CMakeCache.txt
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

# The suite runs twice: a normal build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer, both from the same sources.
# Then every fuzz target over its corpus and a few seconds more.
# Then the Debian package is made and checked with lintian. Last, the
# Windows build's tests run under wine, and its programs are compared byte
# for byte with the Linux build's.
test: test-normal test-asan test-fuzz test-package test-windows

test-normal: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/testing/lsan.supp \
	  ctest --output-on-failure -j $(JOBS)

test-fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ) smoke

fuzz: build-fuzz
	fuzz/run-fuzzers $(FUZZ) fuzz $(FUZZ_SECONDS)

soak: build build-fuzz
	fuzz/soak $(BUILD) $(FUZZ) $(SOAK_SECONDS) $(SOAK_OPS)

test-package: deb
	packaging/check-package $(BUILD)/packages

# The Windows programs, cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake);
# tests and build steps run under wine in a wine prefix inside $(WIN).
# The first configure also builds SDL2 for the window from Debian's libsdl2
# source, kept in $(WIN)/sdl2 (cmake/sdl2-windows).
export HOLV_WINEPREFIX := $(abspath $(WIN))/wine

# The packages take the demo club and show from the Linux build.
$(WIN)/CMakeCache.txt: | deps
	cmake -S . -B $(WIN) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLV_DEMO_DIR=$(abspath $(BUILD))/demo $(CMAKE_FLAGS) $(QUIET)

windows: deps build $(WIN)/CMakeCache.txt
	cmake --build $(WIN) -j $(JOBS)
	@ls $(WIN)/packages/*.zip $(WIN)/packages/*.exe

# The unit tests that need no fork, signal or terminal (the rest say why in
# their CMakeLists.txt), then the programs against the Linux build's and in
# a folder with a non-ASCII name, then
# the show's window under wine on an X server of its own.
test-windows: windows build
	cd $(WIN) && ctest --output-on-failure -j $(JOBS)
	testing/windows/compare-programs $(BUILD) $(WIN)
	testing/windows/names-test $(BUILD) $(WIN)
	packaging/windows/check-packages $(BUILD) $(WIN)
	testing/windows/window-test $(BUILD) $(WIN)
	testing/windows/console-test $(WIN)

# `make install PREFIX=/usr DESTDIR=/tmp/stage` as usual.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" $(QUIET)

deb: build
	cd $(BUILD) && cpack -G DEB $(QUIET)
	@ls $(BUILD)/packages/*.deb

demo: build
	@demo/run-demo $(BUILD)

# The demo show in a window (any key ends it), run where its pics.fil is.
slideshow: build
	cd $(BUILD)/demo/show && "$(abspath $(BUILD))/bin/slideshow"

# The index library against SQLite and LMDB, on a Release build of its own
# (only the parts the benchmarks need, no tests); see bench/README.md.
# Then the installer copying 8,000 and 16,000 files (bench-install alone).
bench: bench-install
	cmake --build $(BENCH) -j $(JOBS) --target index_bench
	bench/run $(BENCH)

bench-install: deps
	cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DHOLV_TESTS=OFF -DHOLV_PARTS="platform;index;roster;install;bench" $(CMAKE_FLAGS) $(QUIET)
	cmake --build $(BENCH) -j $(JOBS) --target install_program install_bench
	$(BENCH)/bin/install_bench

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCH) $(FUZZ) $(WIN)
