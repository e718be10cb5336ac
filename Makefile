# make play  - install what is missing, build, generate the demo data, start the game
# make test  - the same set-up, then the whole suite (normal build, then an
#              ASan+UBSan build with a short libFuzzer run)
# make bench - run the benchmarks (normal build)
# make tsan  - the sound library's tests under ThreadSanitizer
# make install [PREFIX=/usr/local] - build, then install the program, its data,
#              a desktop menu entry and its icon under PREFIX

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
FUZZ_SECONDS ?= 15
# How long the ThreadSanitizer run soaks the test that calls SND_Update beside
# songs on the mixer's thread (SndThreadedUpdate).
TSAN_SOAK_SECONDS ?= 30
CMAKE_GEN  := -G Ninja
# The test targets (CI's run) build with warnings as errors in our own code.
WERROR     ?= OFF
test test-normal test-asan fuzz: WERROR = ON
# No test is run twice: the whole-program tests wait for the game's own
# report of each frame (a page shown, a state reached, frames drawn since an
# input), not for fixed times, so a busy machine makes them slower, not flaky.
CTEST      := ctest --output-on-failure --no-tests=error -j $(JOBS)

.PHONY: all setup build play install test test-normal test-asan fuzz bench tsan clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIBRO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	cd $(BUILD) && ./zibro

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

test: test-normal test-asan fuzz

test-normal: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $(CTEST)

$(ASAN_BUILD)/build.ninja: | setup
	@CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIBRO_SANITIZE=ON -DZIBRO_FUZZ=ON -DZIBRO_BENCH=OFF >/dev/null

test-asan: setup $(ASAN_BUILD)/build.ninja
	@cmake -S . -B $(ASAN_BUILD) -DZIBRO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $(CTEST)

fuzz: test-asan
	@scripts/run-fuzzers.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

bench: build
	@cd $(BUILD) && missed=""; for b in bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; \
	    xvfb-run -a -s "-screen 0 1280x1024x24" "./$$b" || missed="$$missed $${b#bench/}"; done; \
	    [ -z "$$missed" ] || { echo "bench: missed a target or failed:$$missed"; exit 1; }

tsan: setup
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DZIBRO_TSAN=ON -DZIBRO_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_soundlib
	cd $(TSAN_BUILD) && ZIBRO_SOAK_SECONDS=$(TSAN_SOAK_SECONDS) $(CTEST) -L soundlib

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
