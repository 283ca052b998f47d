# The two set-up commands of the README: `make demo` and `make test`.
# Both install what is missing, configure with Ninja and build incrementally.

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test demo ide bench sanitize clean

all: build

bootstrap:
	@scripts/bootstrap

# CI keeps line tables only (-g1) in place of full debug information: the same code, a shorter
# build, reports and backtraces still with file and line.
ifeq ($(CI),true)
CI_FLAGS := -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG' \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG'
endif

$(BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD) -G Ninja $(CI_FLAGS) $(CMAKE_FLAGS)

configure: bootstrap $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# In CI (CI=true) every test runs a second time under the sanitizers.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
ifeq ($(CI),true)
	$(MAKE) sanitize
endif

demo: build
	scripts/demo $(BUILD)

# The development environment with the demo project on a virtual controller.
ide: build
	scripts/ide $(BUILD)

bench: build
	scripts/bench $(BUILD)

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer: everything that
# runs our code in-process or against a board, the fuzzers, the host libraries and the IDE's
# GUI-free core. Left out there (they run in the plain pass): the checks of the build's own
# configuration (build.*), the shell roads over the same programs (demo.*, primer.*) and the Qt
# windows, which that build does not build (their widget tests spend their time in Qt, not in
# our code), nor the benchmarks.
SAN_EXCLUDE ?= ^(build|demo|primer)\.
sanitize: bootstrap
	cmake -S . -B $(BUILD)-san -G Ninja -DZMU_SANITIZE=address,undefined -DZMU_BUILD_BENCH=OFF \
	  -DZMU_BUILD_WINDOWS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-san -j $(JOBS)
	cd $(BUILD)-san && ctest --output-on-failure -j $(JOBS) --timeout 600 -E '$(SAN_EXCLUDE)'

clean:
	rm -rf $(BUILD) $(BUILD)-san
