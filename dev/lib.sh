# Shared helpers for the dev/ scripts; sourced, never run.
# shellcheck shell=bash
set -euo pipefail

ZIMPRA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=dev/versions.env
. "$ZIMPRA_ROOT/dev/versions.env"

is_root() { [ "$(id -u)" = 0 ]; }

# postgres refuses to run as root: as root, the servers run as this user.
ZIMPRA_SERVER_USER=${ZIMPRA_SERVER_USER:-zimpra}

if [ -z "${ZIMPRA_CACHE:-}" ]; then
  if is_root; then ZIMPRA_CACHE=/var/cache/zimpra
  else ZIMPRA_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/zimpra; fi
fi

# The build tree holds server copies, objects, sockets and clusters. As root it lives where the
# server user can reach it (a clone under /root cannot be), and build/ points there.
if [ -z "${ZIMPRA_BUILD:-}" ]; then
  if is_root; then
    ZIMPRA_BUILD=/var/tmp/zimpra/$(printf '%s' "$ZIMPRA_ROOT" | sha1sum | cut -c1-12)
  else
    ZIMPRA_BUILD=$ZIMPRA_ROOT/build
  fi
fi

say() { printf '%s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

server_version_of() { local v="ZIMPRA_SERVER_VERSION_$1"; printf '%s' "${!v}"; }
headers_pkg_of() { local v="ZIMPRA_HEADERS_PKG_$1"; printf '%s' "${!v}"; }
headers_suite_of() { local v="ZIMPRA_HEADERS_SUITE_$1"; printf '%s' "${!v}"; }

ensure_server_user() {
  is_root || return 0
  if ! id -u "$ZIMPRA_SERVER_USER" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$ZIMPRA_SERVER_USER" \
      || die "could not create the unprivileged server user $ZIMPRA_SERVER_USER"
  fi
}

# Runs a command as the server's owner (the unprivileged user when we are root).
as_server() {
  if is_root; then runuser -u "$ZIMPRA_SERVER_USER" -- "$@"; else "$@"; fi
}

# Makes a directory that the server's owner can write.
server_dir() {
  mkdir -p "$1"
  if is_root; then chown "$ZIMPRA_SERVER_USER" "$1"; fi
}

prepare_build_dir() {
  ensure_server_user
  mkdir -p "$ZIMPRA_BUILD"
  if is_root; then
    chmod 755 /var/tmp/zimpra "$ZIMPRA_BUILD" 2>/dev/null || true
    if [ "$ZIMPRA_BUILD" != "$ZIMPRA_ROOT/build" ] && [ ! -e "$ZIMPRA_ROOT/build" ]; then
      ln -s "$ZIMPRA_BUILD" "$ZIMPRA_ROOT/build"
    fi
  fi
}

client_bin() {
  local tool=$1 d
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/$tool" ] && { printf '%s\n' "$d/$tool"; return 0; }
  done
  command -v "$tool" || return 1
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# Starts a throwaway cluster: initdb, zimpra preloaded, socket only. Sets PGHOST, PGPORT.
# usage: cluster_start <server dir> <cluster dir> [extra postgresql.conf lines]
cluster_start() {
  local server=$1 dir=$2 extra=${3:-}
  rm -rf "$dir"
  server_dir "$dir"
  as_server "$server/bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed in $dir"; }
  server_dir "$dir/sock"
  local port; port=$(free_port)
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
port = $port
unix_socket_directories = '$dir/sock'
shared_preload_libraries = 'zimpra'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
max_prepared_transactions = 10
log_min_messages = warning
$extra
CONF
  # ZIMPRA_SERVER_ENV: NAME=value words for the server's environment (the sanitizer runtime);
  # ZIMPRA_LOCPATH: the test locales (test_locales), for every server.
  # shellcheck disable=SC2086
  as_server env ${ZIMPRA_LOCPATH:+LOCPATH=$ZIMPRA_LOCPATH} ${ZIMPRA_SERVER_ENV:-} "$server/bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 start >/dev/null \
    || { cat "$dir/server.log" >&2; die "server did not start in $dir"; }
  export PGHOST=$dir/sock PGPORT=$port PGUSER=postgres
}

cluster_stop() {
  local server=$1 dir=$2
  [ -f "$dir/data/postmaster.pid" ] || return 0
  as_server "$server/bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# A backend that died of a signal, a failed assertion, a sanitizer report or a leak or memory
# overrun that the assert-enabled server reports fails the run even if its tests passed.
cluster_crashes() {
  grep -E 'terminated by signal|was terminated by exception|exited with exit code [2-9]|PANIC:|TRAP:|ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|runtime error:|reference leak|resource was not closed|dynamic shared memory leak|write past chunk end|problem in alloc set' \
    "$1/server.log" || true
}

# The environment of a server that loads the sanitizer build of zimpra: the runtime goes first,
# every finding is fatal, and leaks of the server's own allocations (it frees at exit by
# dropping memory contexts, or not at all) are not reported.
sanitizer_server_env() {
  local rt; rt=$(gcc -print-file-name=libasan.so)
  [ -f "$rt" ] || die "gcc's AddressSanitizer runtime (libasan.so) is missing"
  rt=$(readlink -f "$rt")
  # The C++ runtime is loaded up front too: the runtime's throw interceptor binds at start-up,
  # before the server would load it along with zimpra.
  local cxx; cxx=$(readlink -f "$(g++ -print-file-name=libstdc++.so)")
  printf '%s ' "LD_PRELOAD=$rt:$cxx" \
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1:print_summary=1:detect_odr_violation=0" \
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1"
}

# The Debian mirror the machine's apt already uses (its own sources, never a fixed host).
debian_mirror() {
  local uri
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$uri" ] || die "no Debian mirror found in the system's apt sources"
  printf '%s\n' "$uri"
}

# Builds the libpq driver test/sessions/drivers/<name>.cpp into $ZIMPRA_BUILD/drivers/<name>
# when it, or the helper the drivers share, is newer than the binary; prints the binary's path.
driver_binary() {
  local dir=$ZIMPRA_ROOT/test/sessions/drivers out=$ZIMPRA_BUILD/drivers/$1
  mkdir -p "$ZIMPRA_BUILD/drivers"
  if [ ! -x "$out" ] || [ "$dir/$1.cpp" -nt "$out" ] || [ "$dir/libpq_session.h" -nt "$out" ]; then
    g++ -O2 -std=c++20 -Wall -Wextra -Werror -pthread -I/usr/include/postgresql "$dir/$1.cpp" \
      -o "$out.$$" -lpq || die "could not build the driver $1"
    mv "$out.$$" "$out"
  fi
  printf '%s\n' "$out"
}

# The extension scripts a build installs, one name a line: the current version's install script,
# every released install script and every update script.
extension_scripts() {  # [source tree]
  local src=${1:-$ZIMPRA_ROOT} v f
  v=$(sed -nE "s/^default_version[[:space:]]*=[[:space:]]*'([^']+)'.*/\1/p" "$src/zimpra.control")
  { echo "zimpra--$v.sql"
    for f in "$src"/sql/releases/zimpra--*.sql; do [ -e "$f" ] && basename "$f"; done
    for f in "$src"/sql/updates/zimpra--*; do [ -d "$f" ] && echo "$(basename "$f").sql"; done
  } | LC_ALL=C sort -u
}

# The locales that the locale-dependent tests need (test/sql/locales.sql), made with localedef
# into the cache from the sources of Debian's `locales` package, so that no system locale is
# needed. Prints the folder to give the servers as LOCPATH; prints nothing, and says why, when
# they cannot be made (a user who is not root cannot install the package).
ZIMPRA_TEST_LOCALES="en_US de_DE fr_FR"
test_locales() {
  local l dir missing=
  for l in $ZIMPRA_TEST_LOCALES; do [ -f "/usr/share/i18n/locales/$l" ] || missing=1; done
  [ -f /usr/share/i18n/charmaps/UTF-8.gz ] || missing=1
  if [ -n "$missing" ]; then
    if ! is_root; then
      say "locales: the sources of en_US, de_DE and fr_FR are missing and only root can install Debian's package locales: the locale tests will skip"
      return 0
    fi
    say "installing locales with apt-get"
    DEBIAN_FRONTEND=noninteractive apt-get -q update >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends locales >/dev/null \
      || die "could not install locales from the Debian mirror"
  fi
  # One folder per C library version: its compiled locales are of that version's format.
  dir=$ZIMPRA_CACHE/locales/$(getconf GNU_LIBC_VERSION | tr -c "a-zA-Z0-9.\n" -)
  if [ ! -f "$dir/.ready" ]; then
    local tmp; tmp=$(mktemp -d "$ZIMPRA_CACHE/locales.XXXXXX" 2>/dev/null) \
      || { mkdir -p "$ZIMPRA_CACHE" && tmp=$(mktemp -d "$ZIMPRA_CACHE/locales.XXXXXX"); }
    for l in $ZIMPRA_TEST_LOCALES; do
      # localedef warns (exit 1) on harmless oddities of the sources; the result is checked below.
      localedef -i "$l" -f UTF-8 "$tmp/$l.utf8" >"$tmp/$l.log" 2>&1 || true
      [ -f "$tmp/$l.utf8/LC_COLLATE" ] && [ -f "$tmp/$l.utf8/LC_NUMERIC" ] \
        || { cat "$tmp/$l.log" >&2; rm -rf "$tmp"; die "localedef could not make $l.utf8"; }
      ln -s "$l.utf8" "$tmp/$l.UTF-8"
    done
    chmod -R a+rX "$tmp"; touch "$tmp/.ready"
    mkdir -p "$(dirname "$dir")"
    # Another run may have made them meanwhile: the first one in stays.
    mv -T "$tmp" "$dir" 2>/dev/null || rm -rf "$tmp"
    [ -f "$dir/.ready" ] || die "the locales could not be put in $dir"
  fi
  printf '%s\n' "$dir"
}
