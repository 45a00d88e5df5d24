# The two commands a newcomer needs: `make demo` and `make test`.
# Both install what is missing, configure, build, then run.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
BUILD   ?= build
ASAN    ?= build-asan
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan test test-normal test-asan demo slideshow clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DHOLV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

# The suite runs twice: a normal build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer, both from the same sources.
test: test-normal test-asan

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

demo: build
	@demo/run-demo $(BUILD)

# The demo show in a window (any key ends it), run where its pics.fil is.
slideshow: build
	cd $(BUILD)/demo/show && "$(abspath $(BUILD))/bin/slideshow"

clean:
	rm -rf $(BUILD) $(ASAN)
