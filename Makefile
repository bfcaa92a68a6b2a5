# Thin wrapper around CMake: `make`, `make run`, `make test`.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all configure run test bench install clean

all: configure
	cmake --build $(BUILD) -j$$(nproc)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

run: all
	./$(BUILD)/expiter

test: all
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

bench: all
	./$(BUILD)/bench/expiter-bench

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
