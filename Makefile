# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
SAN_BUILD  ?= build-san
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

.PHONY: run test build build-run build-san deps deps-test clean bench web web-serve deps-web

run: deps build-run
	./$(BUILD)/grovik

test: deps-test build web build-san
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)
	cd $(SAN_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy $(SAN_ENV) \
	  ctest --output-on-failure -j $(JOBS) -LE nosan

deps:
	@tools/install-deps.sh run

deps-test:
	@tools/install-deps.sh test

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

# The drum machine as a web page: grovik.js, grovik.wasm and the page's own files in WEB_PAGE.
web: deps-web
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DGROVIK_WERROR=$(WERROR) -DGROVIK_WEB_PAGE_DIR=$(abspath $(WEB_PAGE))
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	node tools/web/serve.js $(WEB_PAGE) $(WEB_PORT)

bench: deps-test build
	./$(BUILD)/grovik_bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WEB_BUILD) $(WEB_PAGE)
