# make run   - install what is missing, build the release program and start it
# make test  - install what is missing, build with sanitizers and run every test
# make bench - build and run the benchmark programs
# make tsan  - the threaded tests under ThreadSanitizer
# make fuzz  - build the fuzz targets with clang and run each for FUZZ_SECONDS
#              (a positive whole number) on its corpus in fuzz/corpus, which
#              the run leaves as it is: what it finds waits in
#              build/fuzz-work/found/<target>
# make fuzz-merge - add those found inputs that add coverage to fuzz/corpus
JOBS ?= $(shell nproc)
# The crystal `make run` hands to the program, which opens it once it has
# its main window.
SAMPLE ?= resources/samples/Quartz.qvdf
FUZZ_SECONDS ?= 60
CMAKE_GEN := -G Ninja

.PHONY: setup test run bench tsan fuzz fuzz-merge clean

setup:
	@bash scripts/setup

# The leak checker's tracking of dynamic thread-local storage (the print
# plugins' libraries load with some) misreads a range under this glibc and
# crashes the checker at exit ("Tracer caught signal 11"); it is turned off.
#
# The sanitizer build runs the engine's kernels and the spots' vector code
# barely optimised (-Og), as no release run does: the engine's and the painters' tests
# (label "release") run again in a Release build, with the flags `make run`
# uses, and clang compiles the files with vector code (test clang_vector_code).
# clang also checks every file of the layers to syntax only, with the checked
# build's flags (test clang_syntax), so code only GCC takes fails here too.
# Both builds compile the Qt layers' libraries in batches of files (ZP_UNITY_QT).
test: setup
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZP_SANITIZE=ON -DZP_LIBRARY_KIND=SHARED -DZP_UNITY_QT=ON
	cmake --build build/test -j $(JOBS)
	cmake -S . -B build/release-tests $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZP_UNITY_QT=ON
	cmake --build build/release-tests -j $(JOBS) --target zp-release-tests
	cd build/test && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600
	cd build/release-tests && ctest --output-on-failure -j $(JOBS) --timeout 600 -L release

run: setup
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZP_TESTS=OFF
	cmake --build build/release -j $(JOBS)
	bash scripts/run-program build/release/app/zephyrolancia $(SAMPLE)

bench: setup
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZP_TESTS=OFF -DZP_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bash scripts/run-benchmarks build/bench/bench

tsan: setup
	CC=clang CXX=clang++ cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZP_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/cmake/tsan-suppressions.txt" \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -L threads

# The seconds are checked before anything is installed or built, and reach
# the runner through the environment, so that no value can break the
# command line.
fuzz: export FUZZ_SECONDS := $(FUZZ_SECONDS)
fuzz:
	@bash scripts/run-fuzzers --check-seconds "$$FUZZ_SECONDS"
	@bash scripts/setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_FUZZ=ON -DZP_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target zp-fuzz-targets
	bash scripts/run-fuzzers build/fuzz/fuzz "$$FUZZ_SECONDS"

fuzz-merge: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZP_FUZZ=ON -DZP_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target zp-fuzz-targets
	bash scripts/run-fuzzers --merge build/fuzz/fuzz

clean:
	rm -rf build
