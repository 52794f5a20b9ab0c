# Set-up, build and tests in one place; every target installs what is missing.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
PORTABLE_BUILD := build-portable
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
WIN_BUILD := build-windows

# An empty environment (env -i, cron) still finds the system's programs and a home folder;
# dpkg, which the set-up and the package tests run, needs the system folders as well.
export PATH ?= /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME ?= $(shell getent passwd "$$(id -u)" | cut -d: -f6)

.PHONY: all deps test-deps programs build build-asan build-portable test test-asan test-portable windows test-windows run install package bench fuzz format clean

all: build

# What building and running the programs needs; what the tests need besides.
deps:
	@bash scripts/install-deps.sh run

test-deps:
	@bash scripts/install-deps.sh test

# Everything: the programs, the tests and the benchmarks.
build: test-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELLE_BUILD_TESTS=ON -DORVELLE_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The two programs and their manual pages alone; a build folder made by make build keeps its
# tests and benchmarks.
PROGRAMS := orvelle orvelle-cli orvelle_man orvelle_changelog
programs: deps
	@if [ -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD); else \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DORVELLE_BUILD_TESTS=OFF \
	    -DORVELLE_BUILD_BENCH=OFF; fi
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# $(call core-build,FOLDER,OPTIONS): the core tests, without the desktop program and the
# benchmarks, built into FOLDER with the CMake OPTIONS.
core-build = cmake -S . -B $(1) -DORVELLE_BUILD_APP=OFF -DORVELLE_BUILD_BENCH=OFF $(2) && \
  cmake --build $(1) -j $(JOBS)

# The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: test-deps
	$(call core-build,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DORVELLE_SANITIZE=ON)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The core tests again with the plain C++ kernels alone: no SSE2 or AVX2 forms compiled.
build-portable: test-deps
	$(call core-build,$(PORTABLE_BUILD),-DCMAKE_BUILD_TYPE=Release -DORVELLE_VECTOR_KERNELS=OFF)

test-portable: build-portable
	ctest --test-dir $(PORTABLE_BUILD) --output-on-failure -j $(JOBS)

test: build test-asan test-windows
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Windows programs, cross-built with MinGW-w64 against a static wxWidgets that
# scripts/build-wx-mingw.sh builds once per machine into a cache folder, and their zip and
# installer, copied to dist/.
windows: test-deps
	@wx=$$(bash scripts/build-wx-mingw.sh) && \
	  cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DORVELLE_WX_PREFIX="$$wx"
	cmake --build $(WIN_BUILD) -j $(JOBS)
	mkdir -p dist && cp $(WIN_BUILD)/dist/* dist/

# Their tests under Wine, in a Wine prefix and on an X display of their own.
test-windows: windows
	tests/windows/wine-session.sh --prefix $(WIN_BUILD)/wine \
	  ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each run for FUZZ_SECONDS on a corpus kept in build-fuzz/.
fuzz: test-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DORVELLE_FUZZ=ON -DORVELLE_BUILD_APP=OFF -DORVELLE_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_logline fuzz_reader fuzz_run
	bash tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The desktop program in examples/, where its default log "ftp.log" is the sample; without a
# display that answers, the command-line program on the sample instead. Each step says in one
# line what it does; the set-up and the build write to build/make-run.log, named when they fail.
RUN_LOG := $(BUILD)/make-run.log
run:
	@mkdir -p $(BUILD); : >$(RUN_LOG); \
	failed() { tail -n 20 $(RUN_LOG); echo "make run: $$1 failed; all of it is in $(RUN_LOG)" >&2; \
	  exit 1; }; \
	bash scripts/install-deps.sh --log $(RUN_LOG) run || failed "the set-up"; \
	echo "building orvelle and orvelle-cli (details in $(RUN_LOG))..." >&2; \
	$(MAKE) --no-print-directory programs >>$(RUN_LOG) 2>&1 || failed "the build"; \
	status=1; \
	if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ] && [ -x $(BUILD)/orvelle ]; then \
	  echo "starting orvelle in examples/..." >&2; \
	  (cd examples && "$(CURDIR)/$(BUILD)/orvelle" 2>>"$(CURDIR)/$(RUN_LOG)"); status=$$?; \
	fi; \
	if [ $$status -eq 1 ]; then \
	  echo "No display: orvelle-cli on examples/ftp.log instead." >&2; \
	  $(BUILD)/orvelle-cli --save-names examples/ftp.log; \
	fi

# Installs the programs, manual pages, desktop entry, icons and metadata under PREFIX
# (DESTDIR is honoured: make install DESTDIR=/tmp/stage PREFIX=/usr).
install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages orvelle-cli and orvelle, into dist/: built in build-deb/ with Debian's
# hardening flags, reproducibly.
DEB_BUILD := build-deb
package:
	@bash scripts/install-deps.sh package
	JOBS=$(JOBS) bash scripts/build-packages.sh $(DEB_BUILD) dist

# orvelle-cli against wc -l and awk on a generated 1 GiB log (kept in bench/out/), and its memory.
bench: build
	bash bench/compare.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PORTABLE_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(DEB_BUILD) dist

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
