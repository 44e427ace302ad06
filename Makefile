# Thin wrapper over CMake presets. Every target installs missing packages first.
PRESET ?= default
BUILD_DIR = $(if $(filter asan,$(PRESET)),build-asan,build)
EXAMPLE ?= examples/hello.nur

.PHONY: deps build run test test-asan bench clean

deps:
	@bash scripts/deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

# Only what a program needs: the VM, the compiler and the standard RPN program (no unit tests).
run: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) --target zorvikc nurokc_high nurokc_std
	@bash scripts/run_example.sh $(BUILD_DIR) $(EXAMPLE)

test: build
	@ctest --preset $(PRESET)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: build
	@bash bench/run $(BUILD_DIR)

clean:
	rm -rf build build-asan
