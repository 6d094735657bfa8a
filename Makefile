# The two commands: `make run` and `make test`. Both install what they need first. `make help`
# lists every target.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

# Building and running: compiler, CMake, the libraries the hosts link, the console fonts, the
# batch job's JSON library (nlohmann-json), gettext's msgfmt for the translators' files.
RUN_PACKAGES = cmake g++ make pkg-config zlib1g-dev libpng-dev console-data console-setup-linux \
  kbd libtermkey-dev libunibilium-dev libsixel-dev libsdl2-dev libx11-dev libasound2-dev \
  nlohmann-json3-dev gettext
# Testing and measuring: GoogleTest, Google Benchmark, libvterm, tmux, ncurses (a peer to
# measure the terminal writer against), Xvfb; desktop-file-validate and man check what
# `make install` puts; libical, Python's icalendar, calcurse and khal read the batch job's
# calendar files back, rsvg-convert (librsvg) renders its pictures; bash, zsh and fish try the
# completions.
TEST_PACKAGES = $(RUN_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux \
  libical-dev \
  libncurses-dev \
  xvfb xauth xterm mlterm kitty rxvt-unicode stterm xdotool imagemagick \
  desktop-file-utils man-db appstream \
  valgrind locales clang-format \
  python3-icalendar python3-jsonschema calcurse khal librsvg2-bin zsh fish
# The browser build (make web): Debian's emscripten, for the glyph tables the native compiler,
# zlib and the console fonts, for the texts gettext, for the page's icons rsvg-convert and pngquant. Its page test
# drives Debian's Chromium through playwright-core (npm, into tests/web), its flow test Firefox
# ESR and WebKitGTK (under Xvfb) through WebDriver. `make test` installs them and builds the web
# target.
WEB_BUILD ?= build-web
WEB_PACKAGES = emscripten cmake make g++ zlib1g-dev console-data console-setup-linux kbd \
  gettext librsvg2-bin pngquant
WEB_TEST_PACKAGES = $(WEB_PACKAGES) chromium nodejs firefox-esr webkit2gtk-driver xvfb
PORT ?= 8080
HOST ?= 127.0.0.1

CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DZC_WERROR=ON)
# A build with tests also knows where the browser build is, for the page test.
TEST_CMAKE_FLAGS = $(CMAKE_FLAGS) -DZC_WEB_BUILD_DIR=$(abspath $(WEB_BUILD))

# Quiet by default: a step's output goes to a log in the build folder and is shown only when the
# step fails (tools/quietly). V=1 shows everything as it comes.
V ?=
export V
ifneq ($(V),1)
MAKEFLAGS += --no-print-directory
endif
QUIETLY = tools/quietly
# The program as a shell would name it from here.
PROGRAM = $(if $(filter /%,$(BUILD)),,./)$(BUILD)/src/zamancark

.PHONY: run test test-sanitized deps test-deps configure build program bench clean install \
  uninstall package check-package web web-deps web-build web-test-deps test-web-build serve help

help:
	@echo 'make run [ARGS=...]     install what is missing, build the program, run it with ARGS'
	@echo 'make build              configure and build everything in $(BUILD)/, tests included'
	@echo 'make test               what CI runs: format check, every test, then again sanitized'
	@echo 'make test-sanitized     the tests built with AddressSanitizer and UBSan ($(SANITIZE_BUILD)/)'
	@echo 'make bench              the benchmarks'
	@echo 'make fuzz               the fuzz targets for FUZZ_SECONDS each ($(FUZZ_BUILD)/)'
	@echo 'make format             clang-format every C++ file (format-check: only check)'
	@echo 'make install            install under PREFIX (/usr/local; PREFIX=$$HOME/.local), DESTDIR'
	@echo 'make uninstall          remove exactly what the last install put'
	@echo 'make package            the Debian package ($(PACKAGE_BUILD)/packages/)'
	@echo 'make check-package      lintian, two builds byte for byte, then a clean Debian root'
	@echo 'make web / serve        the browser build ($(WEB_BUILD)/site/) / served on PORT'
	@echo 'make deps / test-deps   only install the packages for running / testing'
	@echo 'make clean              remove the build folders'
	@echo 'V=1 shows every step; BUILD=DIR builds elsewhere; JOBS=N compiles N at a time'

# Running and installing need none of the test and benchmark libraries: a new build folder is
# configured without them. A folder that has its tests keeps them (they never vanish because the
# program ran), and only what is installed is built.
program:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(QUIETLY) $(BUILD)/make-configure.log \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DZC_TESTS=OFF -DZC_BENCH=OFF
	@echo "make: building $(BUILD)/ (minutes the first time; V=1 shows every step)" >&2
	@$(QUIETLY) $(BUILD)/make-build.log cmake --build $(BUILD) -j $(JOBS) --target program
	@echo "make: the program is $(PROGRAM)" >&2

run: deps program
	@$(PROGRAM) $(ARGS)

# The suite, then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (without the page, web server and minifier tests, which run no native code, and the install
# check).
SANITIZE_BUILD ?= build-sanitize
SANITIZE_SKIP = ^(web_page|web_page_firefox|web_page_webkit|web_serve|web_minify|install_uninstall)$$

test: test-deps web-test-deps test-web-build build
	$(MAKE) --no-print-directory format-check
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitized

test-sanitized: test-deps
	cmake -S . -B $(SANITIZE_BUILD) $(TEST_CMAKE_FLAGS) -DZC_TESTS=ON -DZC_BENCH=OFF \
	  -DZC_SANITIZE=address,undefined
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -E '$(SANITIZE_SKIP)'

# Fuzzing, not part of `make test` (which replays the committed corpus): clang with libFuzzer
# (libclang-rt-14-dev), AddressSanitizer and UndefinedBehaviorSanitizer (FUZZ_SANITIZE; empty for
# a build with coverage only, about twice as fast, in a FUZZ_BUILD of its own). fuzz/run-all gives
# each target FUZZ_SECONDS on a scratch copy of its corpus, FUZZ_JOBS of them at a time (default:
# all at once, a core each); `fuzz/run-all --merge build-fuzz` keeps what they grew, minimised.
FUZZ_SANITIZE ?= address,undefined
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 100
FUZZ_JOBS ?=
FUZZ_PACKAGES = $(RUN_PACKAGES) clang libclang-rt-14-dev

# Every C++ file matches .clang-format; `make format` rewrites the ones that do not.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

.PHONY: format format-check
format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES) && echo "format-check: $(words $(FORMAT_FILES)) files match .clang-format"

format:
	clang-format -i $(FORMAT_FILES)

.PHONY: fuzz
fuzz:
	@tools/install-packages $(FUZZ_PACKAGES)
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(CI),-DZC_WERROR=ON) -DZC_FUZZ=ON -DZC_SANITIZE=$(FUZZ_SANITIZE) -DZC_TESTS=OFF \
	  -DZC_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_WORKERS="$(FUZZ_WORKERS)" FUZZ_TARGETS="$(FUZZ_TARGETS)" \
	  fuzz/run-all $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

deps:
	@tools/install-packages $(RUN_PACKAGES)

test-deps:
	@tools/install-packages $(TEST_PACKAGES)

configure:
	@$(QUIETLY) $(BUILD)/make-configure.log \
	  cmake -S . -B $(BUILD) $(TEST_CMAKE_FLAGS) -DZC_TESTS=ON -DZC_BENCH=ON

build: configure
	@echo "make: building $(BUILD)/ with its tests (minutes the first time; V=1 shows every step)" >&2
	@$(QUIETLY) $(BUILD)/make-build.log cmake --build $(BUILD) -j $(JOBS)
	@echo "make: the program is $(PROGRAM)" >&2

bench: test-deps build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2 || true; done

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(SANITIZE_BUILD)

# The browser build: build-web/site/ is the whole page, ready for any static web host. `make
# serve` shows it at http://127.0.0.1:$(PORT)/ (this machine only), under the page's strict
# content-security policy; `make serve HOST=0.0.0.0` to a phone on the same network too, at the
# addresses it prints (with a QR code where qrencode is installed).
web: web-deps web-build

web-deps:
	@tools/install-packages $(WEB_PACKAGES)

web-build:
	emcmake cmake -S src/hosts/web -B $(WEB_BUILD) $(if $(CI),-DZC_WERROR=ON)
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve: web
	node tests/web/serve.mjs $(WEB_BUILD)/site $(PORT) $(HOST)

# Where emscripten, Chromium or playwright-core cannot be had, `make test` goes on without them;
# the page test then reports itself skipped, saying what was missing.
web-test-deps:
	@tools/install-packages $(WEB_TEST_PACKAGES) || echo "tarayıcı paketleri kurulamadı / not installed"
	@command -v npm >/dev/null || tools/install-packages npm || true
	@[ -d tests/web/node_modules/playwright-core ] || (cd tests/web && npm ci --no-audit --no-fund) \
	  || echo "playwright-core kurulamadı / not installed"

test-web-build:
	@if command -v emcmake >/dev/null; then $(MAKE) --no-print-directory web-build; \
	else echo "emscripten yok / not found: tarayıcı yapısı atlanıyor, web_page testi atlanacak"; fi

# Installing: PREFIX (default /usr/local) and DESTDIR as usual. The record of what was put
# where lets `make uninstall` take away exactly that (tools/install-files).
PREFIX ?= /usr/local
INSTALL_RECORD = $(BUILD)/installed-files.txt

install: deps program
	DESTDIR="$(DESTDIR)" tools/install-files $(BUILD) "$(PREFIX)" $(INSTALL_RECORD)

uninstall:
	@tools/uninstall-files $(INSTALL_RECORD)

# The Debian package, from a build of its own without tests; dpkg-shlibdeps (dpkg-dev) and
# file find the libraries the binary links, which become the package's dependencies. Built for
# /usr, the modules go to Debian's multiarch folder (/usr/lib/x86_64-linux-gnu/zamancark): in
# /usr/lib/zamancark CPack would give the package ldconfig scripts, and a package with a postrm
# stays known to dpkg after apt remove. The package is reproducible: its binaries carry no path
# of the build (ZC_PACKAGE), and tools/reproducible-deb gives every file the time
# SOURCE_DATE_EPOCH, by default that of the changelog's latest entry (as Debian's own builds do).
PACKAGE_BUILD ?= build-package
PACKAGE_PACKAGES = $(RUN_PACKAGES) dpkg-dev file
PACKAGE_EPOCH = $(or $(SOURCE_DATE_EPOCH),$(shell date -d "$$(sed -n \
  's/^ -- .*  \([A-Z][a-z][a-z], [0-9].*\)$$/\1/p' data/changelog.in | head -1)" +%s))

package:
	@tools/install-packages $(PACKAGE_PACKAGES)
	@$(QUIETLY) $(PACKAGE_BUILD)/make-configure.log cmake -S . -B $(PACKAGE_BUILD) $(CMAKE_FLAGS) \
	  -DZC_TESTS=OFF -DZC_BENCH=OFF -DZC_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr
	@echo "make: building $(PACKAGE_BUILD)/ (V=1 shows every step)" >&2
	@$(QUIETLY) $(PACKAGE_BUILD)/make-build.log cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && SOURCE_DATE_EPOCH=$(PACKAGE_EPOCH) $(abspath $(QUIETLY)) make-cpack.log cpack
	@SOURCE_DATE_EPOCH=$(PACKAGE_EPOCH) tools/reproducible-deb $(PACKAGE_BUILD)/packages/zamancark_*.deb
	@echo "make: the package is $$(ls $(PACKAGE_BUILD)/packages/zamancark_*.deb)" >&2

# The package checked, not part of `make test`: lintian with no error and no warning, two builds
# from scratch byte for byte the same, its AppStream entry valid; then (as root, with Debian's
# mirror) a clean Debian 12 root made with debootstrap, apt install of the .deb, the program run
# there, apt remove, nothing left. `tools/check-package --no-root` stops before the root.
check-package:
	tools/check-package
