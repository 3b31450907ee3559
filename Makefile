# Shortcuts over CMake. `make run` starts the reader on the bundled sample issue; `make test`
# builds and runs every test. Both first install the Debian packages that are missing.

BUILD ?= build/release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run test build-run build-test clean

all: build-test

build-run:
	./tools/install-deps.sh run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=ON -DVESK_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vesk

# 205 is the reader's ordinary exit code (Escape in the menu), not a failure.
run: build-run
	cd data && { ../$(BUILD)/vesk || [ $$? -eq 205 ]; }

build-test:
	./tools/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=ON -DVESK_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build-test
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf build
