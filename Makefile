# ZOETRON: set-up, build, tests and the demo, on Debian 12.
#
#   make play            install the player's packages, build the player and
#                        zoemak (in build-play/), make the demo video and play it
#   make test            install the packages, build (in build/), run every test
#   make install         install the programs, manual pages, completions and
#                        the desktop's files under PREFIX (default /usr/local;
#                        DESTDIR honoured), built in build-install/
#   make uninstall       remove what make install installed
#   make deb             the Debian package zoetron_VERSION_ARCH.deb (built in
#                        build-deb/), for apt install ./zoetron_*.deb
#   make test-deb        the package checked by lintian and unpacked
#   make test-sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test-portable   the same with the portable paths only (no processor-specific code)
#   make test-wasm       the tests built with em++ for WebAssembly, run under Node,
#                        on the portable paths and on the SIMD paths
#   make bench-wasm      the codec benchmarks built with em++ (SIMD and portable
#                        paths in one module), run under Node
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
DEB_BUILD ?= build-deb
ASAN_BUILD ?= build-asan
BENCH_UBSAN_BUILD ?= build-bench-ubsan
PORTABLE_BUILD ?= build-portable
WASM_TEST_BUILD ?= build-wasm-test
WASM_TEST_SIMD_BUILD ?= build-wasm-test-simd
WASM_BENCH_BUILD ?= build-wasm-bench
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
DEB_OPTIONS = -DZOE_TESTS=OFF -DZOE_BENCH=OFF -DZOE_ZTR=ON -DZOE_MEDIA=ON -DCMAKE_INSTALL_PREFIX=/usr

.PHONY: all deps deps-play build build-play install uninstall deb test-deb test build-sanitize test-sanitize \
	build-portable test-portable build-wasm-test test-wasm bench-wasm fuzz-short bench-sanitize play web \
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
# the desktop's files (the file type, the launcher, the thumbnailer, the
# metadata, the icons), under $(PREFIX), staged under $(DESTDIR) when it is
# given; with no DESTDIR the desktop's caches are refreshed. Only the
# programs and the icons are built. make uninstall removes what the last
# install from $(INSTALL_BUILD) wrote (give it the same DESTDIR).
install: deps
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(INSTALL_OPTIONS) $(CMAKE_FLAGS)
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target zoetron zoemak ztr zoetron_icons
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DZOE_BUILD_DIR=$(abspath $(INSTALL_BUILD)) -P cmake/uninstall.cmake

# The Debian package zoetron_VERSION_ARCH.deb, in this folder: the three
# programs built in $(DEB_BUILD)/ with Debian's build flags (hardened, as
# dpkg-buildflags gives them) and packed by CPack under /usr
# (package/package.cmake). make test-deb checks it: lintian, and the
# programs and pages unpacked into a folder. -Werror=format-security is left
# out (-Wformat stays): the header check words its problems through a
# table of format strings, which that flag refuses.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-Werror=format-security \
	DEB_CXXFLAGS_MAINT_STRIP=-Werror=format-security dpkg-buildflags --get
deb: deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEB_OPTIONS) \
		-DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
		-DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
		-DCMAKE_MODULE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS) --target zoetron zoemak ztr zoetron_icons
	rm -f $(DEB_BUILD)/zoetron_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/zoetron_*.deb .

test-deb: deb
	bash tests/deb_test.sh $(DEB_BUILD)/zoetron_*.deb

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	$(MAKE) test-web BUILD=$(BUILD) WEB_BUILD=$(WEB_BUILD) JOBS=$(JOBS)

# The page: the player built with emscripten (settings in
# cmake/emscripten.cmake), the page from web/, and the demo made by the
# native compressor (first, as the page's service worker keeps it too). The
# player is built twice: configured in $(WEB_BUILD)/simd, zoetron-simd.js with
# the WebAssembly SIMD paths, put beside the portable zoetron.js (built last,
# so that the worker it writes keeps both); the page loads the one the browser
# runs. em++ gets a copy of its library cache in the build folder where the
# packaged one cannot be written.
EMCC_ENV = $$( [ -w /usr/share/emscripten/cache ] || echo EM_CACHE=$(abspath $(WEB_BUILD))/em-cache )
web: build
	@if [ ! -w /usr/share/emscripten/cache ] && [ ! -d $(WEB_BUILD)/em-cache ]; then \
		mkdir -p $(WEB_BUILD) && cp -r /usr/share/emscripten/cache $(WEB_BUILD)/em-cache; fi
	@mkdir -p $(WEB_BUILD)/demo
	cd $(WEB_BUILD)/demo && $(abspath $(BUILD))/tools/zoemak/zoemak --demo -o DEMO > /dev/null
	env $(EMCC_ENV) cmake -C cmake/emscripten.cmake -S . -B $(WEB_BUILD)/simd -G Ninja -DZOE_TESTS=OFF \
		-DZOE_PORTABLE=OFF -DZOE_WEB_OUTPUT_DIR=$(abspath $(WEB_BUILD)) $(WEB_CMAKE_FLAGS)
	env $(EMCC_ENV) cmake --build $(WEB_BUILD)/simd -j $(JOBS) --target zoetron_web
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
# and run by ctest under Node, once with the portable paths only and once with
# the WebAssembly SIMD paths (which Node runs), as the page's two modules.
build-wasm-test: deps
	cmake -C cmake/emscripten.cmake -S . -B $(WASM_TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZOE_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(WASM_TEST_BUILD) -j $(JOBS)
	cmake -C cmake/emscripten.cmake -S . -B $(WASM_TEST_SIMD_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZOE_TESTS=ON -DZOE_PORTABLE=OFF $(CMAKE_FLAGS)
	cmake --build $(WASM_TEST_SIMD_BUILD) -j $(JOBS)

test-wasm: build-wasm-test
	ctest --test-dir $(WASM_TEST_BUILD) --output-on-failure -j$(JOBS)
	ctest --test-dir $(WASM_TEST_SIMD_BUILD) --output-on-failure -j$(JOBS)

# The codec benchmarks in WebAssembly, with the SIMD paths: each kernel on its
# SIMD path and on the portable one, with its ratio to memcpy timed in the
# same module.
bench-wasm: deps
	cmake -C cmake/emscripten.cmake -S . -B $(WASM_BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DZOE_TESTS=OFF -DZOE_BENCH=ON -DZOE_PORTABLE=OFF $(CMAKE_FLAGS)
	cmake --build $(WASM_BENCH_BUILD) -j $(JOBS) --target codecs_bench
	node $(WASM_BENCH_BUILD)/bench/codecs_bench.js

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
		$(WASM_TEST_BUILD) $(WASM_TEST_SIMD_BUILD) $(WASM_BENCH_BUILD) $(WEB_BUILD) $(DEB_BUILD) build-fuzz
