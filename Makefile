# The two commands: `make run` and `make test`. Both install what they need first.
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=

# Building and running: compiler, CMake, the libraries the hosts link, the console fonts.
RUN_PACKAGES = cmake g++ make pkg-config zlib1g-dev libpng-dev console-data console-setup-linux \
  kbd libtermkey-dev libchafa-dev libsixel-dev libsdl2-dev
# Testing and measuring: GoogleTest, Google Benchmark, libvterm, tmux, Xvfb.
TEST_PACKAGES = $(RUN_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux \
  xvfb xauth

CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DZC_WERROR=ON)

.PHONY: run test deps test-deps configure build bench clean

run: deps build
	./$(BUILD)/src/zamancark $(ARGS)

test: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

deps:
	@tools/install-packages $(RUN_PACKAGES)

test-deps:
	@tools/install-packages $(TEST_PACKAGES)

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

bench: test-deps build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2 || true; done

clean:
	rm -rf $(BUILD)
