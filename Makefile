# The two commands of the README. Both install what the machine lacks first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# Let ccache share its results between clones in different folders (a fresh
# CI checkout reuses what an earlier build on the machine compiled), also for
# sources that use the precompiled headers.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all bootstrap build test run bench clean

all: build

bootstrap:
	@bash scripts/bootstrap >/dev/null

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	$(BUILD_DIR)/mosk $(ARGS)

bench: build
	@for b in $(BUILD_DIR)/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR)
