# zimpra: build and install with PGXS against any server's pg_config.
#   make PG_CONFIG=/path/to/pg_config && make PG_CONFIG=/path/to/pg_config install
# Out of tree: make -f /path/to/zimpra/Makefile PG_CONFIG=... (from the build directory).
# The project's own builds (dev/) add:
#   ZIMPRA_WERROR=1    warnings are errors (a user's newer compiler must not stop the build)
#   ZIMPRA_TEST=1      also the entry points that only the tests and the bench bind
#   ZIMPRA_SANITIZE=1  AddressSanitizer and UBSan

EXTENSION = zimpra
MODULE_big = zimpra

# No VPATH: objects are looked for only in the build directory, so that an out-of-tree build
# never takes an in-tree build's objects (made for another server, perhaps) as its own.
ZIMPRA_SRC := $(dir $(abspath $(firstword $(MAKEFILE_LIST))))
vpath %.control $(ZIMPRA_SRC)
# The version is written once, in the control file.
EXTVERSION := $(shell sed -nE "s/^default_version[[:space:]]*=[[:space:]]*'([^']+)'.*/\1/p" $(ZIMPRA_SRC)zimpra.control)
SOURCES := $(sort $(wildcard $(ZIMPRA_SRC)src/*.cpp $(ZIMPRA_SRC)src/pg/*.cpp $(ZIMPRA_SRC)src/core/*.cpp))
ifeq ($(ZIMPRA_TEST),)
SOURCES := $(filter-out $(ZIMPRA_SRC)src/selftest.cpp,$(SOURCES))
endif
OBJS = $(patsubst $(ZIMPRA_SRC)%.cpp,%.o,$(SOURCES))

# The joined install script of the current version: the frame's schemas first, then one file
# per package. Released versions' install scripts are kept whole in sql/releases/ and never
# change; each update script zimpra--A--B.sql is joined from the parts in sql/updates/zimpra--A--B/,
# in name order.
SQL_PARTS := $(ZIMPRA_SRC)sql/zimpra.sql $(filter-out $(ZIMPRA_SRC)sql/zimpra.sql,$(sort $(wildcard $(ZIMPRA_SRC)sql/*.sql)))
ZIMPRA_UPDATES := $(notdir $(wildcard $(ZIMPRA_SRC)sql/updates/$(EXTENSION)--*))
# All are copied or joined into the build directory, so that out-of-tree builds install them too.
ZIMPRA_RELEASES := $(notdir $(wildcard $(ZIMPRA_SRC)sql/releases/$(EXTENSION)--*.sql))
DATA_built = $(EXTENSION)--$(EXTVERSION).sql $(ZIMPRA_RELEASES) $(addsuffix .sql,$(ZIMPRA_UPDATES))
ZIMPRA_STAMP := zimpra-build.stamp
EXTRA_CLEAN = $(DATA_built) $(OBJS:.o=.d) $(ZIMPRA_STAMP) src/selftest.o src/selftest.d installcheck

# make installcheck: the regression tests of test/sql against an installed server that preloads
# zimpra (shared_preload_libraries), as a superuser, in a UTF-8 database. The tests that need a
# test build or the project's own test cluster are in test/testbuild, which only dev/test runs.
REGRESS = $(sort $(basename $(notdir $(wildcard $(ZIMPRA_SRC)test/sql/*.sql))))
# Its output goes to a directory of its own: pg_regress looks for a test's script in its output
# directory first, and in the source tree that holds sql/, the install script's parts.
REGRESS_OPTS = --inputdir=$(ZIMPRA_SRC)test --outputdir=installcheck --load-extension=$(EXTENSION)
ENCODING = UTF8

# Bitcode for the JIT is not built: the server's clang may not take this C++.
override with_llvm = no

# Stop early, with one message, when the server's development files cannot be used: otherwise
# make goes on with an empty PGXS or fails deep inside a header.
PG_CONFIG ?= pg_config
ZIMPRA_PG_VERSION := $(shell $(PG_CONFIG) --version 2>/dev/null)
ifeq ($(ZIMPRA_PG_VERSION),)
$(error zimpra: cannot run PG_CONFIG=$(PG_CONFIG). Install the development files of a PostgreSQL 17 or 18 server (postgresql-server-dev-18 or the like) and pass PG_CONFIG=/path/to/its/pg_config)
endif
ZIMPRA_PG_MAJOR := $(shell printf '%s' '$(ZIMPRA_PG_VERSION)' | sed -nE 's/^PostgreSQL ([0-9]+).*/\1/p')
ifeq ($(filter 17 18,$(ZIMPRA_PG_MAJOR)),)
$(error zimpra supports PostgreSQL 17 and 18, but $(PG_CONFIG) reports "$(ZIMPRA_PG_VERSION)". Pass PG_CONFIG=/path/to/the pg_config of a 17 or 18 server)
endif
PGXS := $(shell $(PG_CONFIG) --pgxs)
ZIMPRA_PG_INCLUDEDIR := $(shell $(PG_CONFIG) --includedir-server)
ZIMPRA_PG_FILES := $(wildcard $(PGXS) $(ZIMPRA_PG_INCLUDEDIR)/postgres.h)
ifneq ($(words $(ZIMPRA_PG_FILES)),2)
$(error zimpra: the server development files of $(ZIMPRA_PG_VERSION) are missing ($(PGXS) or its headers not found). Install postgresql-server-dev-$(ZIMPRA_PG_MAJOR) or the like)
endif
include $(PGXS)

# Server headers are system headers, so that warnings-as-errors judges zimpra's code only.
override CPPFLAGS := -I$(ZIMPRA_SRC)src $(patsubst -I%,-isystem %,$(filter-out -I. -I$(srcdir) -I./,$(CPPFLAGS)))
# Flags of the server's own build that this compiler rejects (a newer compiler built the server,
# or a C-only flag) are dropped: each is tried once on an empty translation unit.
zimpra_flag_ok = $(if $(filter -f% -W% -m%,$(1)),$(shell $(CXX) -Werror $(1) -fsyntax-only -x c++ /dev/null >/dev/null 2>&1 && printf '%s' '$(1)'),$(1))
override CXXFLAGS := $(foreach f,$(CXXFLAGS),$(call zimpra_flag_ok,$(f)))
override CXXFLAGS += -std=c++20 -fPIC -Wall -Wextra -Wno-missing-field-initializers
ifneq ($(ZIMPRA_WERROR),)
override CXXFLAGS += -Werror
endif
ifneq ($(ZIMPRA_TEST),)
override CPPFLAGS += -DZIMPRA_TEST
endif
# make ZIMPRA_SANITIZE=1: AddressSanitizer and UndefinedBehaviorSanitizer, every finding fatal.
# The server must then load the sanitizer runtime first (LD_PRELOAD); dev/test does.
ifneq ($(ZIMPRA_SANITIZE),)
override CXXFLAGS += -O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
endif
# Link with the C++ driver so the C++ runtime comes along.
override COMPILER = $(CXX) $(CXXFLAGS)

# Goals that compile nothing (cleaning, tests of what is installed) skip the checks below.
ZIMPRA_CLEANING := $(if $(MAKECMDGOALS),$(if $(filter-out clean distclean maintainer-clean uninstall installcheck check,$(MAKECMDGOALS)),,yes))
ifeq ($(ZIMPRA_CLEANING),)
# Objects belong to the server they were compiled for, and to the kind of build: the stamp
# changes with either (another PG_CONFIG or minor, ZIMPRA_TEST, ZIMPRA_SANITIZE), and every object
# depends on it, so the next make rebuilds instead of linking objects made for another server.
# Other flags and the compiler are left out, so that a `sudo make install` with another
# environment installs what `make` built.
ZIMPRA_STAMP_TEXT := $(strip $(ZIMPRA_PG_VERSION) $(ZIMPRA_PG_INCLUDEDIR) test=$(ZIMPRA_TEST) sanitize=$(ZIMPRA_SANITIZE))
ifneq ($(strip $(file <$(ZIMPRA_STAMP))),$(ZIMPRA_STAMP_TEXT))
# The server's headers include headers of libraries that the server was built with (ICU's, when
# it was), which its development package need not bring along: before the first compile for
# this server, preprocess the sources that include server headers and name what is missing,
# instead of failing deep inside a server header.
ZIMPRA_MISSING_HEADER := $(shell printf '%s\n' $(filter-out $(ZIMPRA_SRC)src/core/%,$(SOURCES)) | xargs -P 4 -n 4 $(CXX) $(CPPFLAGS) $(CXXFLAGS) -E 2>&1 >/dev/null | sed -nE -e 's/.*fatal error: ([^:]+): No such file.*/\1/p' -e "s/.*fatal error: '([^']+)' file not found.*/\1/p" | head -n 1)
ifneq ($(filter unicode/%,$(ZIMPRA_MISSING_HEADER)),)
$(error zimpra: $(ZIMPRA_PG_VERSION) was built with ICU, and its headers include $(ZIMPRA_MISSING_HEADER), which $(CXX) cannot find. Install ICU's development files: libicu-dev (Debian, Ubuntu) or libicu-devel (RPM-based systems))
else ifneq ($(ZIMPRA_MISSING_HEADER),)
$(error zimpra: the headers of $(ZIMPRA_PG_VERSION) include $(ZIMPRA_MISSING_HEADER), which $(CXX) cannot find. Install the development package that provides it)
endif
$(file >$(ZIMPRA_STAMP),$(ZIMPRA_STAMP_TEXT))
endif
endif
$(ZIMPRA_STAMP): ;

# A static pattern rule: it wins over the server's implicit %.o: %.cpp, and the sources are
# always those next to this Makefile.
$(OBJS): %.o: $(ZIMPRA_SRC)%.cpp $(ZIMPRA_STAMP)
	@mkdir -p $(@D)
	$(COMPILE.cc) -MMD -MP -o $@ $<

-include $(OBJS:.o=.d)

$(EXTENSION)--$(EXTVERSION).sql: $(SQL_PARTS) $(ZIMPRA_SRC)Makefile
	{ printf '%s\n' '\echo Use "CREATE EXTENSION zimpra" to load this file. \quit'; \
	  for f in $(SQL_PARTS); do echo; echo "-- $$(basename $$f)"; cat $$f; done; } > $@

# An update script: its parts in name order, each under a line naming it.
.SECONDEXPANSION:
$(addsuffix .sql,$(ZIMPRA_UPDATES)): %.sql: $$(sort $$(wildcard $(ZIMPRA_SRC)sql/updates/%/*.sql)) $(ZIMPRA_SRC)Makefile
	{ printf '%s\n' '\echo Use "ALTER EXTENSION zimpra UPDATE" to load this file. \quit'; \
	  for f in $(sort $(wildcard $(ZIMPRA_SRC)sql/updates/$*/*.sql)); do echo; echo "-- $$(basename $$f)"; cat $$f; done; } > $@

$(ZIMPRA_RELEASES): %.sql: $(ZIMPRA_SRC)sql/releases/%.sql
	cp $< $@

# PGXS's check target only prints a hint and succeeds; here it fails, so that nothing takes it
# for a test run. The tests need a server with zimpra preloaded.
check: zimpra-no-check
zimpra-no-check:
	@echo 'zimpra: "$(MAKE) check" runs no test: the tests need a server that preloads zimpra.' >&2
	@echo 'Do "$(MAKE) install", add zimpra to shared_preload_libraries, restart the server, then "$(MAKE) installcheck"' >&2
	@echo '(or dev/test in the source tree, which runs every test on servers of its own).' >&2
	@exit 1
.PHONY: zimpra-no-check
