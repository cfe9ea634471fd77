# Top-level entry points. `make run` and `make test` set up a fresh Debian 12
# machine (packages through scripts/install-deps.sh), configure, build, then run.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
DEMO ?= data/demo/demo.bme

PREFIX ?= /usr/local

.PHONY: all deps configure build run test install sanitize bench format format-check fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINK_WERROR=ON

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -f "$(DEMO)" ]; then ./$(BUILD)/corvink "$(CURDIR)/$(DEMO)"; else ./$(BUILD)/corvink; fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The player, the chart tool, their data, the desktop entry and the chart types
# under $(PREFIX) (DESTDIR stages the files, as usual).
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVINK_SANITIZE=ON -DCORVINK_BENCH=OFF -DCORVINK_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	find src tests bench fuzz data -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

format-check:
	find src tests bench fuzz data -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCORVINK_FUZZ=ON -DCORVINK_TESTS=OFF -DCORVINK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz_*; do \
		[ -x "$$f" ] || continue; \
		mkdir -p $(FUZZ_BUILD)/corpus/$$(basename $$f); \
		echo "fuzzing $$f for $(FUZZ_SECONDS) s"; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=65536 $(FUZZ_BUILD)/corpus/$$(basename $$f) || exit 1; \
	done
