# A user's command, `make demo`; a contributor's, `make test` and `make dist`.
PRESETS := native asan win32 win64
JOBS ?= $(shell nproc)
WINE := scripts/wine-run
# The node of the JS suites and scripts (NODE=/path/to/node for another). make test runs the node
# suites with Debian 12's own node 18 (scripts/debian-node), the one a plain Debian has, the wasm
# tests with this one too; TESSEL_NODE_MAJOR makes each suite fail on another node than asked.
NODE ?= node
NODE18 := NODE=$(CURDIR)/scripts/debian-node TESSEL_NODE_MAJOR=18 WASM_RESULTS=build/wasm/test-results-node18
WASM_RESULTS ?= build/wasm/test-results

.PHONY: all deps build test test-native test-asan test-win32 test-win64 test-wasm test-fuzz \
	test-release test-format test-web web web-serve web-measure demo bench fuzz dist clean catalog \
	$(PRESETS:%=build-%) build-wasm

all: build

deps:
	@scripts/install-deps

$(PRESETS:%=build-%): build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build --preset $* -j $(JOBS)

build: build-native build-win32 build-win64

# Every module as a standalone .wasm (build/wasm/plugins), for node and the browser.
build-wasm: deps
	@cmake --preset wasm >/dev/null
	@cmake --build --preset wasm -j $(JOBS)

# Every suite natively, under AddressSanitizer/UBSan, and under 32- and 64-bit Wine against the
# Windows DLLs; the node tests against the .wasm files (with this node and Debian's); with Debian's
# node, the page in headless Chromium and the one-folder proof. The page tests' old report goes
# first, so that the summary never counts one this run did not write.
test: $(PRESETS:%=build-%) build-wasm
	@rm -rf build/test-web
	@$(MAKE) -k --no-print-directory $(PRESETS:%=test-%) test-wasm test-fuzz test-format; \
	  status=$$?; \
	  $(MAKE) -k --no-print-directory $(NODE18) test-wasm test-release test-web || status=$$?; \
	  scripts/test-summary $(PRESETS) wasm; exit $$status

test-native test-asan: test-%:
	@rm -rf build/$*/test-results
	@ctest --test-dir build/$* -j $(JOBS) --output-on-failure

# The .wasm deliverables through web/tessel-wasm.js with node's test runner, each with its entry
# of the native build's catalog; the TAP report is what the summary counts, beside the version of
# the node that ran it.
test-wasm:
	@rm -rf $(WASM_RESULTS) && mkdir -p $(WASM_RESULTS)
	@$(NODE) -p process.versions.node >$(WASM_RESULTS)/node-version
	@$(NODE) --test --test-reporter=spec --test-reporter-destination=stdout \
	  --test-reporter=tap --test-reporter-destination=$(WASM_RESULTS)/node.tap tests/wasm/

# Each Windows build in a Wine prefix of its own, kept up by one wineserver for the whole run.
test-win32 test-win64: test-%:
	@rm -rf build/$*/test-results
	@$(WINE) $* wineboot -i >/dev/null 2>&1 || true
	@WINEPREFIX=$(CURDIR)/build/$*/wineprefix wineserver -p >/dev/null 2>&1 || true
	@ctest --test-dir build/$* -j $(JOBS) --output-on-failure; status=$$?; \
	  WINEPREFIX=$(CURDIR)/build/$*/wineprefix wineserver -k >/dev/null 2>&1; exit $$status

# The release holds what the manifest lists, and a new module is one folder (a scratch copy).
test-release:
	@scripts/check-dist
	@JOBS=$(JOBS) NODE=$(NODE) scripts/check-one-folder

# The C++ files as clang-format writes them, and the README's user steps as the scripts do them.
test-format:
	@scripts/check-format
	@scripts/check-readme

# The native build's catalog of the deliverables (build/native/catalog.json): their descriptions
# as the host's reader reads them, notes and facts, for the page, the runtime's tests and the guide.
catalog: deps
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS) --target tessel_catalog_json

# The audition page: build/web/ from the WebAssembly build of every module and the catalog; served
# on 127.0.0.1 only (PORT=0 picks a free port).
PORT ?= 8000
web: build-wasm catalog
	@$(NODE) scripts/build-web.mjs build/wasm/plugins build/web build/native/catalog.json

web-serve: web
	@$(NODE) scripts/web-serve.mjs --port $(PORT) build/web

# Load time, time to first sound and the worklet's time per quantum, in headless Chromium.
web-measure: web
	@cd tests/web && $(NODE) measure.mjs

# The page in headless Chromium, against the native build's renders of the same patches.
test-web: web build-native
	@rm -rf build/test-web && mkdir -p build/test-web
	@$(NODE) -p process.versions.node >build/test-web/node-version
	@cd tests/web && $(NODE) --test --test-concurrency=1 --test-reporter=spec --test-reporter-destination=stdout \
	  --test-reporter=junit --test-reporter-destination=../../build/test-web/results.xml *.test.mjs

# A short run of each fuzzer (tuning loaders; readers of descriptions, plug-in files, patches),
# each input under a time limit; `make fuzz` runs them longer.
test-fuzz: deps
	@scripts/fuzz 5 build/fuzz

fuzz: deps
	@scripts/fuzz 60 build/fuzz

# Builds both targets quietly, validates every plug-in, renders the example patches and the
# oscillators to out/ with plots and their analysis.
demo: deps
	@scripts/demo

# dist/tessel-<version>.zip: the DLLs and tessel.exe of both architectures, the user guide, the
# release notes and the licence; the debug symbols in dist/tessel-<version>-symbols.zip. Builds
# the three targets first, a line each; the details go to build/dist.log.
DIST ?= dist
dist: deps
	@JOBS=$(JOBS) scripts/dist --build build $(DIST)

bench: build-native build-wasm
	@cmake --build --preset native --target bench -j $(JOBS)
	@$(NODE) bench/wasm/osc4.mjs 128

clean:
	rm -rf build out dist
