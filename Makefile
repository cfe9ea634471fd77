# Top-level entry points. `make run` and `make test` set up a fresh Debian 12
# machine (packages through scripts/install-deps.sh), configure, build, then run.
BUILD ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
DEMO ?= data/demo/demo.bme

PREFIX ?= /usr/local

.PHONY: all deps configure build programs run test install sanitize tsan bench bench-cpu format format-check fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINK_WERROR=ON

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The player, the chart tool and their data folders, and nothing else: what
# `make run` and `make install` need (`make test` builds the tests and
# benchmarks as well).
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvink corvink-chart corvink_data

run: programs
	@if [ -f "$(DEMO)" ]; then ./$(BUILD)/corvink "$(CURDIR)/$(DEMO)"; else ./$(BUILD)/corvink; fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The player and the chart tool (stripped), their data, the desktop entry and
# the chart types under $(PREFIX) (DESTDIR stages the files, as usual).
install: programs
	cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVINK_SANITIZE=ON -DCORVINK_BENCH=OFF -DCORVINK_WERROR=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

# The tests that run threads (the mixer's output thread, the sound device, the
# movie decoder threads, the chart loader's worker pool decoding sounds,
# pictures and movies) under ThreadSanitizer. Only the test programs that hold
# them are built. scripts/tsan-suppressions.txt says why each entry is benign.
TSAN_TESTS_AUDIO ?= Mixer.*:SoundDevice.*:OfflineSound.*
TSAN_TESTS_LAYERS ?= Movies.*
TSAN_TESTS_LOAD ?= ParallelLoad.*
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVINK_TSAN=ON -DCORVINK_BENCH=OFF -DCORVINK_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_audio test_layers test_load
	cd $(TSAN_BUILD) && \
		export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" && \
		./test_audio --gtest_filter='$(TSAN_TESTS_AUDIO)' && \
		./test_layers --gtest_filter='$(TSAN_TESTS_LAYERS)' && \
		./test_load --gtest_filter='$(TSAN_TESTS_LOAD)'

bench: build
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && "$$b"; done

bench-cpu: build
	bench/cpu_usage.sh -b $(BUILD) idle
	bench/cpu_usage.sh -b $(BUILD) play

format:
	find src tests bench fuzz data -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

format-check:
	find src tests bench fuzz data -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCORVINK_FUZZ=ON -DCORVINK_TESTS=OFF -DCORVINK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@# Each target starts from its checked-in seeds (fuzz/corpus_<name>/, read
	@# only) and keeps what it finds in its own corpus under the build folder.
	@for f in $(FUZZ_BUILD)/fuzz_*; do \
		[ -x "$$f" ] || continue; \
		name=$$(basename $$f); \
		mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
		seeds=fuzz/corpus_$${name#fuzz_}; \
		[ -d "$$seeds" ] || seeds=; \
		echo "fuzzing $$f for $(FUZZ_SECONDS) s$${seeds:+ from $$seeds}"; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -max_len=65536 $(FUZZ_BUILD)/corpus/$$name $$seeds || exit 1; \
	done
