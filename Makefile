# Shortcuts over CMake. `make run` starts the reader on the bundled sample issue; `make test`
# builds and runs every test; `make web` builds the reader for the browser and serves it on
# localhost. Each first installs the Debian packages that are missing.

BUILD ?= build/release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
WEB_PORT ?= 8000

.PHONY: all run test build-run build-test build-web web clean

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

build-web:
	./tools/install-deps.sh web
	cmake --preset web
	cmake --build --preset web

# The site is build/web/site/; any static file server serves it as well as this one.
web: build-web
	@echo "vesk in the browser: http://localhost:$(WEB_PORT)/  (Ctrl-C stops the server)"
	cd build/web/site && /usr/bin/python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

clean:
	rm -rf build
