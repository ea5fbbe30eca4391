# SPDX-License-Identifier: GPL-3.0-or-later
# Two entry points on a fresh machine:
#   make run   builds the release configuration and starts the program
#   make test  builds the sanitizer configurations and runs every test: all
#              of them under the address and undefined-behaviour sanitizers,
#              then the unit tests and a Restore, Backup and Verify through
#              vodrak-cli under the thread sanitizer
# and, to install it like any other program:
#   make package  builds the Debian package build/release/vodrak_*.deb
# and, to try the readers of outside data on hostile input:
#   make fuzz     builds the libFuzzer targets (preset fuzz, clang) and runs
#                 each for FUZZ_SECONDS seconds (default 60); a crash, leak,
#                 hang or memory blow-up fails it (tests/fuzz/run-fuzzers)
.PHONY: run test test-debug test-tsan package fuzz deps build-release build-debug build-tsan build-fuzz clean

FUZZ_SECONDS ?= 60

deps:
	./scripts/install-deps

build-release: deps
	cmake --preset release
	cmake --build --preset release

build-debug: deps
	cmake --preset debug
	cmake --build --preset debug

build-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan

build-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

run: build-release
	./scripts/start-program build/release

test: test-debug test-tsan

test-debug: build-debug
	ctest --preset debug

# Without address-space randomisation: the thread sanitizer's runtime cannot
# place its shadow memory on kernels that randomise with more bits. The
# tests of signals on a terminal run in test-debug only: the thread
# sanitizer holds a signal's handler back until the thread that took it
# makes a call it watches, which a pseudo-terminal run may never do.
test-tsan: build-tsan
	setarch "$$(uname -m)" -R ctest --preset tsan

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run-fuzzers build/fuzz

package: build-release
	cmake --build --preset release --target package

clean:
	rm -rf build
