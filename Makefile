# make run   builds the Release engine and starts it at its console
# make test  builds and runs every test (installs missing Debian packages)
# make fuzz  runs the libFuzzer targets (clang) for FUZZ_SECONDS
# make fuzz-commands  runs the command fuzzer for FUZZ_SECONDS
# make bench-tb  times the tablebase check on generated tables
BUILD ?= build/release
SANITIZE_BUILD ?= build/sanitize
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 60
TSAN_BUILD ?= build/tsan
JOBS ?= $(shell nproc)

.PHONY: run test build sanitize-test tsan-test fuzz fuzz-commands deps test-deps bench bench-smp bench-tb clean books

run: books
	./$(BUILD)/tavlin

# The default opening books beside the sources, when they are missing.
books: build
	@./tools/make-books ./$(BUILD)/tavlin $(CURDIR)

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: test-deps build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UBSan.
sanitize-test: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The unit tests and the sessions on several threads under ThreadSanitizer;
# any report fails them.
tsan-test: test-deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLIN_TSAN=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target unit_tests program_tests tavlin
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir $(TSAN_BUILD) \
	  --output-on-failure -j $(JOBS) -L unit
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir $(TSAN_BUILD) \
	  --output-on-failure -j $(JOBS) -L program -R '^ParallelSession[.]' -E RestartStress

# Move text and FEN set-up under libFuzzer with ASan and UBSan; new inputs
# collect in $(FUZZ_BUILD)/corpus, the seeds live in tests/fuzz/corpus.
fuzz: test-deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTAVLIN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target text_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus
	./$(FUZZ_BUILD)/tests/text_fuzz -max_total_time=$(FUZZ_SECONDS) \
	  -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus tests/fuzz/corpus

# Lines of commands from the whole table into the interpreter under
# libFuzzer with ASan and UBSan; seeds are real sessions in
# tests/fuzz/commands, new inputs collect in $(FUZZ_BUILD)/command-corpus.
fuzz-commands: test-deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTAVLIN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target command_fuzz
	mkdir -p $(FUZZ_BUILD)/command-corpus
	./$(FUZZ_BUILD)/tests/command_fuzz -max_total_time=$(FUZZ_SECONDS) \
	  -timeout=20 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
	  $(FUZZ_BUILD)/command-corpus tests/fuzz/commands

# What building needs; the tests need a few more packages.
deps:
	@./tools/install-deps build

test-deps:
	@./tools/install-deps test

bench: build
	./$(BUILD)/tests/perft_bench

# The benchmark on one thread and on eight: time to the same depths and
# nodes per second; then the nodes of two threads held on one processor
# against one thread there (BENCH_RUNS pairs each, the medians shown).
bench-smp: build
	./tests/bench/smp_bench.sh ./$(BUILD)/tavlin

# The tablebase check on the generated tables of every material of 3 to 5
# men: processor time per block, each table against kqrbk.
bench-tb: build
	./tests/bench/tablebase_bench.sh ./$(BUILD)/tests/tablebase_bench $(CURDIR)

clean:
	rm -rf build
