BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The libFuzzer build: its own folder, clang, no unit tests or benchmarks.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_CXX ?= clang++-19
# Seconds each target runs in `make fuzz`; `make test` runs each for 15.
FUZZ_SECONDS ?= 180

.PHONY: deps configure build run test web-test bench clean fuzz-configure fuzz-build fuzz-test fuzz

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program with the real page; it opens a window, so it needs a display.
# It builds only what the window needs (the program, its page, the starter
# modules it installs at its first start): the tests and benchmarks are left
# to `make test` and `make bench`.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorlane vorlane_starters
	$(BUILD_DIR)/desktop/app/vorlane

# The unit tests first, then every fuzz target for a short time on its seeds,
# so that an input that crashes a reader fails the run, then the page's tests.
# A test that fails is run once more before the run fails: the end-to-end
# tests start an Xvfb each, and a display taken by a parallel test's server at
# the same moment has failed a start that passes on its own.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	$(MAKE) fuzz-test
	$(MAKE) web-test

# The page's and the starter panels' unit tests; `make deps` installs their packages.
web-test:
	cd web && npx vitest run
	cd modules/ui && npx vitest run

fuzz-test: fuzz-build
	cd $(FUZZ_BUILD_DIR) && ctest -L fuzz --output-on-failure -j $(JOBS) --timeout 300

fuzz-configure: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF -DVORLANE_BENCHMARKS=OFF

fuzz-build: fuzz-configure
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	cd $(FUZZ_BUILD_DIR) && VORLANE_FUZZ_SECONDS=$(FUZZ_SECONDS) \
	  ctest -L fuzz --output-on-failure -j $(JOBS) --timeout $$(( $(FUZZ_SECONDS) + 300 ))

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR)
