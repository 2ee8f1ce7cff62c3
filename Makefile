# Dravolen: commands for a newcomer on Debian 12, as root:
#   make run    install what is missing, build, start the program on a data folder inside the checkout
#   make demo   the same on a data folder of its own, with the sandbox engine and sample rows
#   make test   install what is missing, build, start the test database servers, run the whole suite
BUILD     ?= build
BUILDTYPE ?= RelWithDebInfo
JOBS      ?= $(shell nproc)
# Tests run at once: two per core, since most of them wait (see cmake/DravolenTesting.cmake).
TESTJOBS  ?= $(shell echo $$(( $(JOBS) * 2 )))
RUNDATA   ?= $(CURDIR)/.rundata
DEMODATA  ?= $(CURDIR)/.demodata
SANITIZE_BUILD ?= build-sanitize

.PHONY: all deps build run demo package test servers bench sanitize screenshots clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILDTYPE) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDRAVOLEN_WERROR=$(if $(CI),ON,OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# A missing Config.ini is written with an SQLite integration table in the data folder (an existing one is
# never touched): the program starts straight into linking WhatsApp.
run: build
	@$(BUILD)/dravolen-exemplo --pasta $(RUNDATA) --motor WEB
	DRAVOLEN_COMMON_APPDATA=$(RUNDATA) $(BUILD)/dravolen

# The sandbox account and, at each run, four sample rows: claim, hand-over, confirmation and a refusal
# within the first minute.
demo: build
	@$(BUILD)/dravolen-exemplo --pasta $(DEMODATA) --motor SIMULADOR --exemplos
	DRAVOLEN_COMMON_APPDATA=$(DEMODATA) $(BUILD)/dravolen

# build/dravolen_<version>_<arch>.deb: the program, Assets and Anexos in /opt/dravolen (cmake/Pacote.cmake).
package: build
	@cd $(BUILD) && cpack -G DEB

servers: deps
	@scripts/test-servers.sh start

test: build servers
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
		ctest --output-on-failure -j $(TESTJOBS) --timeout 600

# AddressSanitizer (leaks included) + UBSan in a build folder of their own, then the whole suite
# there. Not part of CI nor of `make test`: run it before resolving anything about threads or lifetimes.
sanitize: deps servers
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVOLEN_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 1800

bench: build servers
	@scripts/bench.sh $(BUILD)

# The real program in a virtual display, driven like a user would, photographed into
# $(BUILD)/screenshots/. Not part of `make test`.
screenshots: build
	@scripts/deps.sh screenshots
	@scripts/screenshots.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
