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

PG_CONFIG ?= pg_config
PGXS := $(shell $(PG_CONFIG) --pgxs)
include $(PGXS)

# Server headers are system headers, so that warnings-as-errors judges zimpra's code only.
override CPPFLAGS := -I$(ZIMPRA_SRC)src $(patsubst -I%,-isystem %,$(filter-out -I. -I$(srcdir) -I./,$(CPPFLAGS)))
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
