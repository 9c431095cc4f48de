# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-san
FUZZ_BUILD ?= build-fuzz
# make fuzz: seconds each fuzz target runs.
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
# Warnings are errors in CI.
WERROR     := $(if $(filter true,$(CI)),ON,OFF)
# A sanitizer report ends a program with its own status, which no test takes for a refusal.
SAN_ENV    := ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86:print_stacktrace=1
CMAKE_OPTS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGROVIK_WERROR=$(WERROR)

.PHONY: run test build build-run build-san build-fuzz fuzz deps deps-test clean bench

run: deps build-run
	./$(BUILD)/grovik

test: deps-test build build-san build-fuzz
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy $(SAN_ENV) \
	  ctest --output-on-failure -j $(JOBS) -LE nosan
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

deps:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

# Running needs only the commands and their data: no test or benchmark package, no test suite.
build-run:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target run_targets

build:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DGROVIK_TESTS=ON -DGROVIK_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# Every test but those labelled nosan (the X11 ones: Mesa leaks) runs again under ASan and UBSan.
build-san:
	cmake -S . -B $(SAN_BUILD) $(CMAKE_OPTS) -DGROVIK_SANITIZE=ON -DGROVIK_TESTS=ON -DGROVIK_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The fuzz targets with clang and libFuzzer (and ASan and UBSan), in a build of their own.
build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_OPTS) -DGROVIK_FUZZ=ON \
	  -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Each fuzz target for FUZZ_SECONDS, going on from the corpus the last campaign grew.
fuzz: deps-test build-fuzz
	tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps-test build
	./$(BUILD)/grovik_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
