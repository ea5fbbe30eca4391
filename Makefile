# Two entry points on a fresh machine:
#   make run   builds the release configuration and starts the program
#   make test  builds the sanitizer configuration and runs every test
# and, to install it like any other program:
#   make package  builds the Debian package build/release/vodrak_*.deb
.PHONY: run test package deps build-release build-debug clean

deps:
	./scripts/install-deps

build-release: deps
	cmake --preset release
	cmake --build --preset release

build-debug: deps
	cmake --preset debug
	cmake --build --preset debug

run: build-release
	./scripts/start-program build/release

test: build-debug
	ctest --preset debug

package: build-release
	cmake --build --preset release --target package

clean:
	rm -rf build
