# Thin wrapper around CMake: `make`, `make run`, `make test`; `make
# test-sanitize` runs every test again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, `make fuzz` the fuzzers of the formatted reads
# and of a picture's file, FUZZ_SECONDS each (both need clang and
# libclang-rt-14-dev, or g++ with libasan/libubsan).
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -g
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all configure run test test-sanitize fuzz bench install clean

all: configure
	cmake --build $(BUILD) -j$$(nproc)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

run: all
	./$(BUILD)/expiter

test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

# A report of either sanitizer ends its process with a failure, and so fails
# the test that ran it. Where a window is opened, SDL loads Mesa's software
# GL driver and unloads it at the end, and what the driver leaks can no
# longer be told from our own leaks: those tests run without the leak check,
# and one at a time, as their screenshots are slow enough under the
# sanitizers without two X servers at once.
WINDOW_TESTS := ^(e2e.window|docs)$$
SANITIZE_ENV := UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 EXPITER_TEST_TIMEOUT=180
test-sanitize:
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j$$(nproc)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ASAN_OPTIONS=detect_leaks=1 \
	  ctest --output-on-failure -j$$(nproc) -E '$(WINDOW_TESTS)'
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -R '$(WINDOW_TESTS)'

fuzz:
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j$$(nproc)
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/reader-fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=120000 -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus fuzz/corpus
	mkdir -p $(FUZZ_BUILD)/png-corpus
	$(FUZZ_BUILD)/png-fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -rss_limit_mb=512 \
	  -malloc_limit_mb=64 -dict=fuzz/png.dict -print_final_stats=1 $(FUZZ_BUILD)/png-corpus fuzz/png-corpus

# The renderer against the bare map, our maths against the C library's, the
# renderer in the window (where SDL2 is there), the steps that orbits which
# repeat themselves save, the picture on 1 to all workers, a large picture
# for a file, and the whole program on a terminal against a plain loop on
# the C library, and --find's Newton's method.
bench: all
	@for b in expiter-bench expiter-bench-maths expiter-bench-orbits expiter-bench-window expiter-bench-steps expiter-bench-threads expiter-bench-png expiter-bench-explore expiter-bench-find; do \
	  test ! -x $(BUILD)/bench/$$b || ./$(BUILD)/bench/$$b || exit 1; done
	EXPITER_BUILD=$(abspath $(BUILD)) python3 bench/e2e_bench.py

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
