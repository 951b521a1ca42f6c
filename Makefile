# ZOETRON: set-up, build, tests and the demo, on Debian 12.
#
#   make play            install the player's packages, build the player and
#                        zoemak (in build-play/), make the demo video and play it
#   make test            install the packages, build (in build/), run every test
#   make install         install the programs, manual pages and completions
#                        under PREFIX (default /usr/local; DESTDIR honoured),
#                        built in build-install/
#   make test-sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test-portable   the same with the portable paths only (no processor-specific code)
#   make test-wasm       the tests built with em++ for WebAssembly, run under Node
#   make fuzz-short      build the fuzz targets and run each for 30 seconds
#   make bench-sanitize  every benchmark built under UndefinedBehaviorSanitizer
#                        and run for one short round
#   make web             the player in a page, in build-web/ (serve it with any static server)
#   make test-web        the page's tests in headless Chromium (part of make test)
#
# Each target builds in a folder of its own, always configured with the same
# options, so that what a folder holds does not depend on the target run
# before.

BUILD ?= build
PLAY_BUILD ?= build-play
INSTALL_BUILD ?= build-install
ASAN_BUILD ?= build-asan
BENCH_UBSAN_BUILD ?= build-bench-ubsan
PORTABLE_BUILD ?= build-portable
WASM_TEST_BUILD ?= build-wasm-test
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WEB_CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# What a build folder is configured for: everything, only the player and
# zoemak (no tests, benchmarks or ztr, so none of their packages are needed),
# or the three programs.
ALL_OPTIONS = -DZOE_TESTS=ON -DZOE_BENCH=ON -DZOE_ZTR=ON -DZOE_MEDIA=ON
PLAY_OPTIONS = -DZOE_TESTS=OFF -DZOE_BENCH=OFF -DZOE_ZTR=OFF
INSTALL_OPTIONS = -DZOE_TESTS=OFF -DZOE_BENCH=OFF -DZOE_ZTR=ON

.PHONY: all deps deps-play build build-play install test build-sanitize test-sanitize \
	build-portable test-portable build-wasm-test test-wasm fuzz-short bench-sanitize play web \
	test-web clean

all: build

deps:
	bash scripts/install-deps.sh all

deps-play:
	bash scripts/install-deps.sh play

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(ALL_OPTIONS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-play: deps-play
	cmake -S . -B $(PLAY_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(PLAY_OPTIONS) $(CMAKE_FLAGS)
	cmake --build $(PLAY_BUILD) -j $(JOBS) --target zoetron zoemak

# The three programs, their manual pages and the tools' bash completions,
# under $(PREFIX), staged under $(DESTDIR) when it is given. Only the programs
# are built.
install: deps
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(INSTALL_OPTIONS) $(CMAKE_FLAGS)
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target zoetron zoemak ztr
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)"

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	$(MAKE) test-web BUILD=$(BUILD) WEB_BUILD=$(WEB_BUILD) JOBS=$(JOBS)

# The page: the player built with emscripten (settings in
# cmake/emscripten.cmake), the page from web/, and the demo made by the
# native compressor (first, as the page's service worker keeps it too). em++
# gets a copy of its library cache in the build folder where the packaged one
# cannot be written.
EMCC_ENV = $$( [ -w /usr/share/emscripten/cache ] || echo EM_CACHE=$(abspath $(WEB_BUILD))/em-cache )
web: build
	@if [ ! -w /usr/share/emscripten/cache ] && [ ! -d $(WEB_BUILD)/em-cache ]; then \
		mkdir -p $(WEB_BUILD) && cp -r /usr/share/emscripten/cache $(WEB_BUILD)/em-cache; fi
	@mkdir -p $(WEB_BUILD)/demo
	cd $(WEB_BUILD)/demo && $(abspath $(BUILD))/tools/zoemak/zoemak --demo -o DEMO > /dev/null
	env $(EMCC_ENV) cmake -C cmake/emscripten.cmake -S . -B $(WEB_BUILD) -G Ninja -DZOE_TESTS=OFF $(WEB_CMAKE_FLAGS)
	env $(EMCC_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

test-web: web
	npm ci --no-audit --no-fund
	ZOE_BUILD=$(abspath $(BUILD)) ZOE_WEB_BUILD=$(abspath $(WEB_BUILD)) node --test tests/web/*.test.js

build-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOE_SANITIZE=ON \
		-DZOE_TESTS=ON -DZOE_BENCH=OFF -DZOE_ZTR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sdl/lsan.supp:print_suppressions=0 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

build-portable: deps
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOE_PORTABLE=ON \
		$(ALL_OPTIONS) $(CMAKE_FLAGS)
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)

test-portable: build-portable
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure -j$(JOBS)

# The same tests for a second processor, WebAssembly: built with Emscripten's
# em++ (settings in cmake/emscripten.cmake; GoogleTest too, from its sources)
# and run by ctest under Node.
build-wasm-test: deps
	cmake -C cmake/emscripten.cmake -S . -B $(WASM_TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZOE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(WASM_TEST_BUILD) -j $(JOBS)

test-wasm: build-wasm-test
	ctest --test-dir $(WASM_TEST_BUILD) --output-on-failure -j$(JOBS)

fuzz-short: deps
	JOBS=$(JOBS) bash fuzz/run-all.sh 30

# Undefined behaviour in a benchmark (an overflow in its own loops as much as
# in the code it times) fails: every benchmark built under
# UndefinedBehaviorSanitizer and run for one short round, the soak once.
# Not under AddressSanitizer: its allocator grows the resident size that the
# soak checks.
UBSAN_FLAGS = -fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
bench-sanitize: deps
	cmake -S . -B $(BENCH_UBSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_FLAGS="$(UBSAN_FLAGS)" -DCMAKE_CXX_FLAGS="$(UBSAN_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=undefined \
		-DZOE_TESTS=OFF -DZOE_BENCH=ON -DZOE_ZTR=OFF -DZOE_SDL=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_UBSAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 bash bench/run-once.sh $(BENCH_UBSAN_BUILD)

# The demo: the compressor writes a demo video and the background files into
# $(PLAY_BUILD)/demo, and the player plays it there.
play: build-play
	@mkdir -p $(PLAY_BUILD)/demo
	@if [ -x $(PLAY_BUILD)/tools/zoemak/zoemak ]; then \
		cd $(PLAY_BUILD)/demo && ../tools/zoemak/zoemak --demo -o DEMO && ../zoetron DEMO; \
	else \
		echo "make play: the demo maker $(PLAY_BUILD)/tools/zoemak/zoemak is not built" >&2; exit 1; \
	fi

clean:
	rm -rf $(BUILD) $(PLAY_BUILD) $(INSTALL_BUILD) $(ASAN_BUILD) $(BENCH_UBSAN_BUILD) $(PORTABLE_BUILD) \
		$(WASM_TEST_BUILD) $(WEB_BUILD) build-fuzz
