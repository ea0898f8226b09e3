# zimpra: build and install with PGXS against any server's pg_config.
#   make PG_CONFIG=/path/to/pg_config && make PG_CONFIG=/path/to/pg_config install
# Out of tree: make -f /path/to/zimpra/Makefile PG_CONFIG=... (from the build directory).

EXTENSION = zimpra
EXTVERSION = 1.0
MODULE_big = zimpra

ZIMPRA_SRC := $(dir $(abspath $(firstword $(MAKEFILE_LIST))))
VPATH := $(ZIMPRA_SRC)
SOURCES := $(sort $(wildcard $(ZIMPRA_SRC)src/*.cpp $(ZIMPRA_SRC)src/pg/*.cpp $(ZIMPRA_SRC)src/core/*.cpp))
OBJS = $(patsubst $(ZIMPRA_SRC)%.cpp,%.o,$(SOURCES))

# The joined install script: the frame's schemas first, then one file per package.
SQL_PARTS := $(ZIMPRA_SRC)sql/zimpra.sql $(filter-out $(ZIMPRA_SRC)sql/zimpra.sql,$(sort $(wildcard $(ZIMPRA_SRC)sql/*.sql)))
DATA_built = $(EXTENSION)--$(EXTVERSION).sql
EXTRA_CLEAN = $(EXTENSION)--$(EXTVERSION).sql $(OBJS:.o=.d)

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
ZIMPRA_PG_FILES := $(wildcard $(PGXS) $(shell $(PG_CONFIG) --includedir-server)/postgres.h)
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
override CXXFLAGS += -std=c++20 -fPIC -Wall -Wextra -Werror -Wno-missing-field-initializers
# make ZIMPRA_SANITIZE=1: AddressSanitizer and UndefinedBehaviorSanitizer, every finding fatal.
# The server must then load the sanitizer runtime first (LD_PRELOAD); dev/test does.
ifneq ($(ZIMPRA_SANITIZE),)
override CXXFLAGS += -O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
endif
# Link with the C++ driver so the C++ runtime comes along.
override COMPILER = $(CXX) $(CXXFLAGS)

%.o: %.cpp
	@mkdir -p $(@D)
	$(COMPILE.cc) -MMD -MP -o $@ $<

-include $(OBJS:.o=.d)

$(EXTENSION)--$(EXTVERSION).sql: $(SQL_PARTS) $(ZIMPRA_SRC)Makefile
	{ printf '%s\n' '\echo Use "CREATE EXTENSION zimpra" to load this file. \quit'; \
	  for f in $(SQL_PARTS); do echo; echo "-- $$(basename $$f)"; cat $$f; done; } > $@
