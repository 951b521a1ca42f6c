# ZOETRON: set-up, build, tests and the demo, on Debian 12.
#
#   make play            build, make the demo video and play it
#   make test            install the packages, build, run every test
#   make test-sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   make fuzz-short      build the fuzz targets and run each for 30 seconds

BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test build-sanitize test-sanitize fuzz-short play clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

build-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOE_SANITIZE=ON -DZOE_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sdl/lsan.supp:print_suppressions=0 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

fuzz-short: deps
	@if [ -f fuzz/run-all.sh ]; then \
		bash fuzz/run-all.sh 30; \
	else \
		echo "fuzz-short: no fuzz/run-all.sh yet, nothing to run"; \
	fi

# The demo: the compressor writes a demo video and the background files into
# $(BUILD)/demo, and the player plays it there.
play: build
	@mkdir -p $(BUILD)/demo
	@if [ -x $(BUILD)/tools/zoemak/zoemak ]; then \
		cd $(BUILD)/demo && ../tools/zoemak/zoemak --demo -o DEMO && ../zoetron DEMO; \
	else \
		echo "make play: the demo maker $(BUILD)/tools/zoemak/zoemak is not built" >&2; exit 1; \
	fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
