# Dravolen: two commands for a newcomer on Debian 12, as root:
#   make run    install what is missing, build, start the program on a data folder inside the checkout
#   make test   install what is missing, build, start the test database servers, run the whole suite
BUILD     ?= build
BUILDTYPE ?= RelWithDebInfo
JOBS      ?= $(shell nproc)
RUNDATA   ?= $(CURDIR)/.rundata

.PHONY: all deps build run test servers bench clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDRAVOLEN_WERROR=$(if $(CI),ON,OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p $(RUNDATA)
	DRAVOLEN_COMMON_APPDATA=$(RUNDATA) $(BUILD)/dravolen

servers: deps
	@scripts/test-servers.sh start

test: build servers
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build servers
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
