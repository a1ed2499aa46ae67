# make run   builds the Release engine and starts it at its console
# make test  builds and runs every test (installs missing Debian packages)
BUILD ?= build/release
SANITIZE_BUILD ?= build/sanitize
JOBS ?= $(shell nproc)

.PHONY: run test build sanitize-test deps bench clean

run: build
	./$(BUILD)/tavlin

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UBSan.
sanitize-test: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

deps:
	@./tools/install-deps

bench: build
	./$(BUILD)/tests/perft_bench

clean:
	rm -rf build
