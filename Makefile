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
# The web page: built by Emscripten in its own tree into WEB_PAGE, served on 127.0.0.1:WEB_PORT.
WEB_BUILD  ?= build-web
WEB_PAGE   ?= web
WEB_PORT   ?= 8000
# Emscripten's JavaScript optimiser finds its acorn among Debian's Node modules.
WEB_ENV    := NODE_PATH=/usr/share/nodejs

# make install: PREFIX and DESTDIR as usual.
PREFIX     ?= /usr/local

.PHONY: run test build build-run build-san deps deps-test clean bench install deb build-install deps-deb lint web web-serve deps-web build-fuzz fuzz

run: deps build-run
	./$(BUILD)/grovik

test: deps-test build web build-san build-fuzz lint
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy $(SAN_ENV) \
	  ctest --output-on-failure -j $(JOBS) -LE nosan
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

deps:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

deps-deb:
	@tools/install-deps.sh deb

deps-web:
	@tools/install-deps.sh web

# Running needs only the commands and their data: no test or benchmark package, no test suite.
build-run:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target run_targets

build:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DGROVIK_TESTS=ON -DGROVIK_BENCH=ON \
	  -DGROVIK_WEB_PAGE_DIR=$(abspath $(WEB_PAGE))
	cmake --build $(BUILD) -j $(JOBS)

# Every test but those labelled nosan (the X11 ones: Mesa leaks) runs again under ASan and UBSan.
build-san:
	cmake -S . -B $(SAN_BUILD) $(CMAKE_OPTS) -DGROVIK_SANITIZE=ON -DGROVIK_TESTS=ON -DGROVIK_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Formatting and clang-tidy over the tracked sources, every finding an error. clang-tidy reads
# the normal build's compile commands; the build's generated sources and the probe that must not
# compile are left out. A file whose preprocessed text, flags and clang-tidy configuration are
# those of an earlier clean run is not linted again (the cache is in $(BUILD)/clang-tidy-cache).
LINT_FILES := $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
TIDY_FILES := '^$(CURDIR)/(?!tests/build/device_probe)(src|tools|tests|bench)/'
TIDY_LOG   := $(BUILD)/clang-tidy.log
lint: deps-test build
	@test -n "$(LINT_FILES)" || { echo "lint: no tracked sources (not a git checkout?)"; exit 1; }
	@echo "clang-format --dry-run --Werror ($(words $(LINT_FILES)) files)"
	@clang-format --dry-run --Werror $(LINT_FILES)
	@echo "clang-tidy -p $(BUILD) -j $(JOBS) (log in $(TIDY_LOG))"
	@tools/tidy-cached.py -p $(BUILD) -j $(JOBS) --header-filter='^$(CURDIR)/(src|tools|tests|bench)/' \
	  $(TIDY_FILES) >$(TIDY_LOG) 2>&1 && tail -1 $(TIDY_LOG) || \
	  { sed -e 's/\x1b\[[0-9;]*m//g' $(TIDY_LOG) | grep -v -e 'warnings\? generated'; \
	    echo "clang-tidy: the findings above are errors"; exit 1; }

# The drum machine as a web page: grovik.js, grovik.wasm and the page's own files in WEB_PAGE.
web: deps-web
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DGROVIK_WERROR=$(WERROR) -DGROVIK_WEB_PAGE_DIR=$(abspath $(WEB_PAGE))
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	node tools/web/serve.js $(WEB_PAGE) $(WEB_PORT)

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
	./$(BUILD)/kit_bench

# What installing needs: the commands, their data, the manual pages, the icon; no test suite.
build-install:
	cmake -S . -B $(BUILD) $(CMAKE_OPTS) -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

install: deps build-install
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, in $(BUILD): grovik_VERSION_ARCH.deb.
deb: deps-deb build-install
	cd $(BUILD) && cpack --config CPackConfig.cmake

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_PAGE)
