# Entry points for a fresh Debian 12 machine. Each target installs what it
# needs, configures once and builds only what changed.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# The program starts in demo mode; it still connects when an adapter answers.
RUN_ARGS   ?= -demomode

.PHONY: all deps configure build test test-sanitize test-tsan bench run clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything and runs every test (GUI tests under a virtual display).
# The end-to-end tests drive the real program, one at a time.
test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j $(JOBS) -E '^e2e\.'
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -R '^e2e\.'

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# A small quarantine: the script engine bounds a run's resident growth, and
# freed blocks held back by a large quarantine count against that bound.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DDRIVALTO_SANITIZE=ON -DDRIVALTO_BUILD_BENCH=OFF -DDRIVALTO_BUILD_APPS=OFF -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j $(JOBS) -LE nosanitize

# The tests of the libraries below the windows, and of the program's core,
# under ThreadSanitizer: every thread our code starts (the worker, the
# simulators, the script watchdog, the Innovate reader) against the rest.
# Not part of CI (it takes long); the script engine's library is not built
# with the sanitizer, and tests/tsan.supp lists what lies inside it alone.
# The instrumented build runs several times slower, which a test that times
# a real device's pauses may feel: a failed test runs once more, but every
# report the sanitizer writes, in any run, fails the target.
TSAN_TESTS = foundation_tests comm_tests obdii_tests logfile_tests fleetdb_tests drivaltocore_tests
TSAN_REPORTS = $(CURDIR)/$(TSAN_BUILD)/tsan-reports
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DDRIVALTO_TSAN=ON -DDRIVALTO_BUILD_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1 log_path=$(TSAN_REPORTS)/report" \
	  ctest --output-on-failure -j $(JOBS) --repeat until-pass:2 -R '^(foundation|comm|obdii|logfile|fleetdb|drivaltocore)\.'
	@if ls $(TSAN_REPORTS)/report.* >/dev/null 2>&1; then cat $(TSAN_REPORTS)/report.*; \
	  echo "ThreadSanitizer reported the above"; exit 1; fi

# Builds the program and starts it on the desktop (RUN_ARGS gives the
# switches, "-demomode" unless set, e.g. RUN_ARGS="-demomode -nolumivo").
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target drivalto drivalto-settings
	$(BUILD)/bin/drivalto $(RUN_ARGS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
