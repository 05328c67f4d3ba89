# Front door: `make play` sets up and starts the game, `make test` sets up and runs every test.
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
CONFIGURE = cmake --preset $(1) -DKESTRUNE_WERROR=$(WERROR) >/dev/null

.PHONY: play test test-asan deps build release debug asan server format clean

play: deps release
	./build/release/bin/kestrune

# The play tests drive the real programs in real time from a random spawn point: one that fails gets a second
# try, and one that fails twice fails the run. Under the sanitizers they are left out (four software-drawn
# games at a time); the sanitizers still see every other test.
test: deps debug
	ctest --preset debug -LE play
	ctest --preset debug -L play --repeat until-pass:2

test-asan: deps asan
	ctest --preset asan -LE play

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
