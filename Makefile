# The README's commands. Each installs what it needs first.
SHELL := /bin/bash
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# A test that hangs fails after this many seconds instead of holding up the
# whole run (the slowest test takes about 20 s, several times that under the
# sanitizers).
TEST_TIMEOUT ?= 600
GENERATOR  := -G Ninja

.PHONY: deps configure build test test-asan test-tsan bench run gui fuzz clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DHALDORA_WERROR=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test; failures show their output, passes stay quiet, ctest's
# summary closes the run.
test: build
	@cd $(BUILD) && set -o pipefail && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) 2>&1 | grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+:)'

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Line tables (-g1) are all the sanitizers' reports need; full debug
# information would triple the objects and the link.
# The runtime of this compiler takes a dynamic TLS block that happens to start
# 16 bytes past a page boundary for one with the header of glibc before 2.25
# and reads the words before it; the leak check's tracer then dies at exit
# ("Tracer caught signal 11") after the test has passed. The GL driver the
# screenshot tests load keeps such blocks, so its interceptor stays off: the
# leak check still scans every thread's stack and static TLS.
SAN_FLAGS := -O1 -g1
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_FLAGS)" \
		-DHALDORA_SANITIZE=ON -DHALDORA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && set -o pipefail && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) 2>&1 | grep -v -E '^ *([0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|Start +[0-9]+:)'

# The tests of the threaded logger transport, of the GUI's background jobs,
# of the threaded exports (the MF4 writer's deflate workers among them), of
# GroBuf's shared values and name-hash memo, and the program's job tests
# (the project window's, the message panes' imports and exports, the
# Databases pane's imports), whose threads answer through channels, under
# ThreadSanitizer; only their binaries are built. Each binary runs in
# shards side by side: one after another they take minutes on a few cores.
TSAN_TESTS  := platform-tests kvusb-tests kolven-link-tests haldora-gui-jobs-tests grobuf-tests mdf4-tests zvd-tests \
               fenwyr-files-tests haldora-app-job-tests
TSAN_SHARDS ?= 4
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(SAN_FLAGS)" \
		-DHALDORA_TSAN=ON -DHALDORA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		bash scripts/run-shards $(TSAN_BUILD) $(TSAN_SHARDS) $(JOBS) $(TEST_TIMEOUT) $(TSAN_TESTS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done

# Converts the sample log with its database to MF4 and CSV in build/run.
# Builds the console program alone: the tests and benchmarks are `make test`'s.
SAMPLE_LOG := examples/sample_1234567_20240305_101530.zvd
SAMPLE_DBC := examples/sample.dbc
CLI        := $(BUILD)/apps/haldora-cli/haldora-cli
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target haldora-cli-program
	@mkdir -p $(BUILD)/run
	@$(CLI) convert-file -I $(SAMPLE_LOG) -O $(BUILD)/run/sample.mf4 -S can0 $(SAMPLE_DBC)
	@$(CLI) convert-file -I $(SAMPLE_LOG) -O $(BUILD)/run/sample.csv -S can0 $(SAMPLE_DBC)
	@ls -l $(BUILD)/run
	@head -n 8 $(BUILD)/run/sample.csv

# Builds and starts the desktop program (one per user; it needs a display).
gui: configure
	@cmake --build $(BUILD) -j $(JOBS) --target haldora
	@$(BUILD)/apps/haldora/haldora

# Builds the libFuzzer targets with clang (ASan and UBSan, any report fatal)
# and runs each for FUZZ_SECONDS from its committed seeds (fuzz/run.sh);
# FUZZ_TARGETS picks some (for example FUZZ_TARGETS="dbc zve"), FUZZ_JOBS
# how many run at once (default: every core). A finding prints its report
# and fails the run.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS ?=
FUZZ_JOBS    ?= $(shell nproc)
fuzz: deps
	@command -v clang++-19 >/dev/null || apt-get install -y -qq clang-19 libclang-rt-19-dev >/dev/null
	@CXX=clang++-19 cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
		-DHALDORA_FUZZ=ON -DHALDORA_WERROR=ON -DHALDORA_BUILD_TESTS=OFF -DHALDORA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-targets
	@FUZZ_JOBS=$(FUZZ_JOBS) bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
