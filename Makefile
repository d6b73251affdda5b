# Convenience front end over CMake. `make demo` converts the shipped example
# and builds the example help source,
# `make test` builds everything with warnings as errors and runs the tests,
# `make install` puts the programs and their manual pages under DESTDIR + PREFIX,
# `make package` makes a .deb and a .tar.gz of them in build-release/packages.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
CLANG := -DCMAKE_CXX_COMPILER=clang++
SANITIZE_BUILD ?= build-sanitize

.PHONY: all demo install package test clang sanitize sanitize-clang tsan bench-build bench fuzz clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUOMBIX_TESTS=OFF
	cmake --build build-release -j $(JOBS) --target quombix qhelp
	mkdir -p out
	./build-release/quombix examples/QUOMBIX.HLP out/QUOMBIX.TPH
	./build-release/qhelp build -o out/QUOMBIX-MD.TPH examples/QUOMBIX.md
	@echo "The converted help file is out/QUOMBIX.TPH; the one built from examples/QUOMBIX.md is out/QUOMBIX-MD.TPH"

install:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUOMBIX_TESTS=OFF
	cmake --build build-release -j $(JOBS) --target quombix qhelp
	DESTDIR="$(DESTDIR)" cmake --install build-release --prefix "$(PREFIX)"

package:
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUOMBIX_TESTS=OFF
	cmake --build build-release -j $(JOBS) --target quombix qhelp
	cd build-release && cpack -B packages
	@ls build-release/packages/*.deb build-release/packages/*.tar.gz

# After the tests, every skipped one is listed with its reason (a missing
# tool names its Debian package); QUOMBIX_ALL_TESTS=1 makes such a skip fail.
test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOMBIX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && status=0; ctest -j $(JOBS) --output-on-failure --timeout 600 || status=$$?; \
	  sh "$(CURDIR)/tests/report_skipped.sh" Testing/Temporary/LastTest.log || status=1; exit $$status

# The same build and tests with clang (the compiler of macOS).
clang:
	$(MAKE) test BUILD=build-clang CMAKE_FLAGS="$(CLANG) $(CMAKE_FLAGS)"

sanitize:
	$(MAKE) test BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="-DQUOMBIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)"

# With clang, and only the portable code (no SSE2/SSSE3/NEON paths), so that CI
# runs every test through the fallbacks too while `make test` runs the fast ones.
sanitize-clang:
	$(MAKE) sanitize SANITIZE_BUILD=build-sanitize-clang CMAKE_FLAGS="$(CLANG) -DQUOMBIX_PORTABLE=ON $(CMAKE_FLAGS)"

# The tests under the thread sanitizer: the final write codes topics on
# worker threads, in the tests that allow them and in every run of the binary.
tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DQUOMBIX_TSAN=ON $(CMAKE_FLAGS)"

# Builds the benchmarks (without the tests); `make bench` also runs them.
bench-build:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUOMBIX_BENCH=ON -DQUOMBIX_TESTS=OFF \
	  -DQUOMBIX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)

bench: bench-build
	./build-bench/bench/ConvertBench --runs 11 --sizes 1,4,15
	./build-bench/bench/HotPathBench
	./build-bench/bench/CompressBench
	./build-bench/bench/WorkStreamBench
	./build-bench/bench/ProgressBench
	./build-bench/bench/SignalBench --runs 200
	./build-bench/bench/QhelpBench
	./build-bench/bench/ExportBench --runs 9
	./build-bench/bench/BuildBench --runs 5

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (60).
fuzz:
	FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) bash fuzz/ci.sh

# Every build folder (build, build-*) and the demo's output.
clean:
	rm -rf build build-*/ out
