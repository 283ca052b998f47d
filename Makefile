# The two set-up commands of the README: `make demo` and `make test`.
# Both install what is missing, configure with Ninja and build incrementally.

BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test demo ide diagtool bench sanitize clean

all: build

bootstrap:
	@scripts/bootstrap

# The address and undefined-behaviour sanitizers (with -O1 and line tables only, see
# CMakeLists.txt). CI (CI=true) builds once, with them, and runs every test in that build.
SAN_FLAGS := -DZMU_SANITIZE=address,undefined
ifeq ($(CI),true)
CMAKE_FLAGS += $(SAN_FLAGS)
endif

$(BUILD)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: bootstrap $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: build
	scripts/demo $(BUILD)

# The development environment with the demo project on a virtual controller.
ide: build
	scripts/ide $(BUILD)

# The diagnostic utility on a virtual controller with an EtherCAT bus.
diagtool: build
	scripts/diagtool $(BUILD)

bench: build
	scripts/bench $(BUILD)

# Every test once more in a build of its own with the sanitizers (what CI runs), beside the
# plain build.
sanitize: bootstrap
	cmake -S . -B $(BUILD)-san -G Ninja $(SAN_FLAGS) -DZMU_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-san -j $(JOBS)
	cd $(BUILD)-san && ctest --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD) $(BUILD)-san
