# Front door: `make play` sets up and starts the game, `make test` sets up and runs every test.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
CONFIGURE = cmake --preset $(1) -DKESTRUNE_WERROR=$(WERROR) >/dev/null

.PHONY: play test test-asan deps build release debug asan server format clean

play: deps release
	./build/release/bin/kestrune

test: deps debug
	ctest --preset debug

test-asan: deps asan
	ctest --preset asan

deps:
	@bash scripts/install-deps

release debug asan server:
	$(call CONFIGURE,$@)
	cmake --build --preset $@ -j $(JOBS)

build: release

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
