#!/usr/bin/env bash
# The steps of the distro stage, run inside a Debian root (dev/distro starts them through
# dev/root run). Every check prints one line on stdout, "ok - <what>" or "not ok - <what>";
# commands and their output go to stderr, which dev/distro keeps as the step's log.
#   inside.sh <step> [arguments]
# The source is in /home/builder/zimpra (owned by "builder", who may sudo), these files in the
# directory of this script; servers are the distribution's, run with its cluster tools.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=/home/builder/zimpra
label=${ZIMPRA_LABEL:-$(. /etc/os-release && echo "$VERSION_CODENAME")}

ok() { echo "ok - $label: $*"; }
not_ok() { echo "not ok - $label: $*"; }
# check <what> <command...>: one line for the outcome; the command's output goes to the log.
check() {
  local what=$1; shift
  echo "+ $*" >&2
  if "$@" >&2; then ok "$what"; else not_ok "$what"; return 1; fi
}
# relay <context> <command...>: passes the command's "ok - ..." lines on, labelled with the
# context; a command that stops early is one more failure, so that a missing line never passes.
relay() {
  local context=$1; shift
  local out rc=0
  out=$("$@") || rc=$?
  grep -E '^(not )?ok - ' <<<"$out" | sed -E "s/^(not ok|ok) - /\1 - $label: $context: /"
  [ "$rc" = 0 ] || not_ok "$context: stopped early (exit $rc)"
  return "$rc"
}

port_of() { pg_lsclusters -h | awk -v v="$1" -v c="$2" '$1 == v && $2 == c {print $3}'; }
# psql as a role (the OS user of the same name: Debian's clusters take local peer logins).
# usage: sql <major> <cluster> <user> <db> [psql arguments]
sql() {
  local m=$1 c=$2 user=$3 db=$4; shift 4
  runuser -u "$user" -- /usr/lib/postgresql/"$m"/bin/psql -X -q -v ON_ERROR_STOP=1 \
    -h /var/run/postgresql -p "$(port_of "$m" "$c")" -d "$db" "$@"
}

# The application's role: ordinary, it owns the databases that it uses.
app_role() {
  sql "$1" "$2" postgres postgres \
    -c "DO \$\$ BEGIN CREATE ROLE app LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END \$\$" >&2
}

case "${1:-}" in

users)
  # The user who builds (with sudo, as the README's install line has it) and the application's
  # role, an ordinary one that owns its databases.
  id builder >/dev/null 2>&1 || useradd -m -s /bin/bash builder
  [ ! -d /etc/sudoers.d ] || echo 'builder ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/builder
  id app >/dev/null 2>&1 || useradd -m -s /bin/bash app
  chown -R builder: /home/builder
  # The locales of the locale cases (test/sql/locales.sql, which installcheck runs), made with
  # this root's own localedef from the sources of its package locales, before any server starts.
  if [ -f /usr/share/i18n/locales/en_US ]; then
    for l in en_US de_DE fr_FR; do localedef -i "$l" -f UTF-8 "$l.UTF-8" >&2 || true; done
  fi
  ;;

source)
  # usage: source <major>...: make and sudo make install for each major in turn, in one tree,
  # exactly as the README says; then the installed library exports no test-only entry point.
  shift
  for m in "$@"; do
    pgc=/usr/lib/postgresql/$m/bin/pg_config
    cxx=$(g++ --version | head -n 1)
    check "PostgreSQL $m: make PG_CONFIG=$pgc with the default compiler ($cxx)" \
      runuser -u builder -- env MAKEFLAGS="-j$(nproc)" make -C "$src" PG_CONFIG="$pgc" || continue
    check "PostgreSQL $m: sudo make PG_CONFIG=$pgc install" \
      runuser -u builder -- sudo make -C "$src" PG_CONFIG="$pgc" install || continue
    # sudo's environment is not the user's: the install must take what make built, not
    # rebuild it as root in the user's tree.
    check "PostgreSQL $m: sudo make install built nothing (no file of root's in the tree)" \
      sh -c "! find '$src' -user root | grep ."
    lib=$("$pgc" --pkglibdir)/zimpra.so
    check "PostgreSQL $m: zimpra.so built for $("$pgc" --version) exports no test-only entry point" \
      sh -c "nm -D --defined-only '$lib' | grep -q ' Pg_magic_func\$' && ! nm -D --defined-only '$lib' | grep selftest"
  done
  ;;

cluster)
  # usage: cluster <major> <name>: the cluster (created by the distribution's tools when it is
  # not there) running with a library already preloaded, as a server in use would be.
  m=$2 c=$3
  [ -n "$(port_of "$m" "$c")" ] || check "PostgreSQL $m: pg_createcluster $m $c" pg_createcluster "$m" "$c"
  pg_conftool "$m" "$c" set shared_preload_libraries pg_stat_statements
  check "PostgreSQL $m: pg_ctlcluster $m $c start" pg_ctlcluster "$m" "$c" start
  ;;

preload)
  # usage: preload <major> <cluster> alter|conf: zimpra added to shared_preload_libraries the
  # README's way, keeping the library already there, then a restart with pg_ctlcluster.
  m=$2 c=$3 how=$4
  now=$(sql "$m" "$c" postgres postgres -Atc 'SHOW shared_preload_libraries')
  case "$how" in
    alter)
      # As the README has it: every library a string of its own, the existing ones first.
      list=$(tr -d ' ' <<<"$now" | tr ',' '\n' | sed "/^\$/d; s/.*/'&'/" | tr '\n' ',')"'zimpra'"
      list=${list//,/, }
      check "PostgreSQL $m: ALTER SYSTEM SET shared_preload_libraries = $list" \
        sql "$m" "$c" postgres postgres -c "ALTER SYSTEM SET shared_preload_libraries = $list" ;;
    conf)
      conf=$(sql "$m" "$c" postgres postgres -Atc 'SHOW config_file')
      check "PostgreSQL $m: zimpra appended to shared_preload_libraries in $conf" \
        sed -i -E "s/^(shared_preload_libraries[[:space:]]*=[[:space:]]*)'?([^'#[:space:]]+)'?/\1'\2,zimpra'/" "$conf" ;;
  esac
  check "PostgreSQL $m: pg_ctlcluster $m $c restart" pg_ctlcluster "$m" "$c" restart
  check "PostgreSQL $m: the server preloads pg_stat_statements and zimpra" \
    sh -c "test \"\$(runuser -u postgres -- psql -X -Atp $(port_of "$m" "$c") -h /var/run/postgresql -c 'SHOW shared_preload_libraries' postgres | tr -d ' ')\" = pg_stat_statements,zimpra"
  ;;

smoke)
  # usage: smoke <major> <cluster>: the extension in a database that an ordinary role owns, a
  # call of every family by that role, and pipes and alerts between two of its sessions.
  m=$2 c=$3
  app_role "$m" "$c"
  sql "$m" "$c" postgres postgres -c 'DROP DATABASE IF EXISTS smoke' -c 'CREATE DATABASE smoke OWNER app' >&2
  # The extension is not trusted (its file access and its install script are an
  # administrator's): the owner of the database may not create it, a superuser does.
  out=$(sql "$m" "$c" app smoke -v VERBOSITY=sqlstate -c 'CREATE EXTENSION zimpra' 2>&1)
  if [ "$out" = "ERROR:  42501" ]; then ok "PostgreSQL $m: the database owner may not create the extension (42501)"
  else not_ok "PostgreSQL $m: CREATE EXTENSION by the database owner gave: $out"; fi
  mkdir -p /srv/zimpra-smoke && chown postgres: /srv/zimpra-smoke && chmod 750 /srv/zimpra-smoke
  check "PostgreSQL $m: CREATE EXTENSION zimpra (superuser), a directory registered for utl_file" \
    sql "$m" "$c" postgres smoke -c 'CREATE EXTENSION zimpra' \
      -c "INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES ('SMOKE', '/srv/zimpra-smoke')"
  check "PostgreSQL $m: the owner creates uuid-ossp for sys_guid" sql "$m" "$c" app smoke -c 'CREATE EXTENSION "uuid-ossp"'
  relay "PostgreSQL $m" sql "$m" "$c" app smoke -f "$here/smoke.sql"
  # Two sessions: B registers and waits, A signals and sends once B is ready.
  sql "$m" "$c" app smoke -f "$here/pipes_alerts_b.sql" >/tmp/session-b.out 2>/tmp/session-b.err &
  b=$!
  relay "PostgreSQL $m, session A" sql "$m" "$c" app smoke -f "$here/pipes_alerts_a.sql"
  wait "$b"; rc=$?
  cat /tmp/session-b.err >&2
  relay "PostgreSQL $m, session B" sh -c "cat /tmp/session-b.out; exit $rc"
  ;;

fixture)
  # usage: fixture <major> <cluster> <db>: the database of the round trips, built by its owner;
  # the administrator registered a directory for utl_file, which the dumps must carry too.
  m=$2 c=$3 db=$4
  build_fixture() {
    app_role "$m" "$c" &&
    sql "$m" "$c" postgres postgres -c "CREATE DATABASE $db OWNER app" &&
      sql "$m" "$c" postgres "$db" -c 'CREATE EXTENSION zimpra' \
        -c "INSERT INTO utl_file.utl_file_dir (dirname, dir) VALUES ('EXPORTS', '/srv/exports')" &&
      sql "$m" "$c" app "$db" -c 'CREATE EXTENSION "uuid-ossp"' -f "$here/fixture.sql"
  }
  check "PostgreSQL $m: the fixture database $db" build_fixture
  relay "PostgreSQL $m: the fixture as built" sql "$m" "$c" app "$db" -f "$here/post.sql"
  ;;

dumps)
  # usage: dumps <major> <cluster> <db> <dir> [pg_dump major]: the schema of a database as
  # pg_dump (of the given major) prints it, and its data as the server reads it back: every
  # table and materialized view outside the system schemas, the extension's own included (a
  # table that pg_dump left out would be missing from both dumps alike), rows in text form, sorted.
  m=$2 c=$3 db=$4 dir=$5 dm=${6:-$2}
  mkdir -p "$dir"
  # Left out: the versions, the random key of \restrict, and the pg_attver marks that some
  # servers put on every column (see roundtrip).
  strip() { sed -E '/^-- Dumped (from|by) /d; /^\\(un)?restrict /d; / SET \(pg_attver=[0-9]+\);$/d'; }
  runuser -u postgres -- /usr/lib/postgresql/"$dm"/bin/pg_dump -h /var/run/postgresql -p "$(port_of "$m" "$c")" \
    --schema-only "$db" | strip >"$dir/schema.sql" || { echo "dumps: pg_dump --schema-only of $db failed" >&2; exit 1; }
  sql "$m" "$c" postgres "$db" -At >"$dir/data.sql" <<'SQL' || { echo "dumps: reading the data of $db failed" >&2; exit 1; }
SELECT format('SELECT %L || '': '' || t::text FROM %s AS t ORDER BY t::text COLLATE "C";', c.oid::regclass, c.oid::regclass)
FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE c.relkind IN ('r', 'm') AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast')
ORDER BY c.oid::regclass::text COLLATE "C"
\gexec
SQL
  [ -s "$dir/schema.sql" ] && grep -q 'CREATE TABLE public.accounts' "$dir/schema.sql" &&
    grep -q '^utl_file.utl_file_dir: ' "$dir/data.sql" && grep -q '^accounts: ' "$dir/data.sql"
  ;;

roundtrip)
  # usage: roundtrip <from major> <from cluster> <db> <to major> <to cluster>: the database
  # through pg_dump -Fc / pg_restore, a plain pg_dump / psql, and --schema-only | psql followed
  # by --data-only | psql, each into a new database of the target cluster (whose pg_dump does the
  # dumping, as upgrading users do); each copy is compared with the original by schema and data
  # and then used.
  fm=$2 fc=$3 db=$4 tm=$5 tc=$6
  bin=/usr/lib/postgresql/$tm/bin
  from=(-h /var/run/postgresql -p "$(port_of "$fm" "$fc")")
  to=(-h /var/run/postgresql -p "$(port_of "$tm" "$tc")")
  as_pg() { runuser -u postgres -- "$@"; }
  work=/tmp/roundtrip-$fm-$tm; rm -rf "$work"; mkdir -p "$work"; chown postgres: "$work"
  what="PostgreSQL $fm to $tm"
  fresh_db() {
    as_pg "$bin/psql" -X -q "${to[@]}" -d postgres -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1 OWNER app" >&2
  }
  # A server that marks every column with the attribute option pg_attver (17.12 does) dumps it
  # for a server that may not know it (18.6 does not): a problem of the distribution's servers,
  # whatever the database holds. Shown once with zimpra and once without; then the round trips
  # go on without those lines, as docs/distributions.md tells users to do.
  attver=
  if [ "$fm" != "$tm" ]; then
    fresh_db attver_check
    as_pg "$bin/pg_dump" "${from[@]}" -f "$work/as-shipped.sql" "$db"
    if ! out=$(as_pg "$bin/psql" -X -q "${to[@]}" -v ON_ERROR_STOP=1 -d attver_check -f "$work/as-shipped.sql" 2>&1); then
      echo "$out" >&2
      sql "$fm" "$fc" postgres postgres -c 'DROP DATABASE IF EXISTS attver_plain' -c 'CREATE DATABASE attver_plain' >&2
      sql "$fm" "$fc" postgres attver_plain -c 'CREATE TABLE t AS SELECT 1 AS x' >&2
      fresh_db attver_plain
      control=$(as_pg "$bin/pg_dump" "${from[@]}" attver_plain | as_pg "$bin/psql" -X -q "${to[@]}" -v ON_ERROR_STOP=1 -d attver_plain 2>&1)
      if grep -q 'unrecognized parameter "pg_attver"' <<<"$out" && grep -q 'unrecognized parameter "pg_attver"' <<<"$control"; then
        ok "$what: pg_dump | psql fails with and without zimpra: unrecognized parameter \"pg_attver\" (a known problem of the distribution's servers, see docs/distributions.md)"
        attver=1
      else
        not_ok "$what: pg_dump | psql fails: $(grep -m1 ERROR <<<"$out"); a database without zimpra: $(grep -m1 ERROR <<<"$control" || echo restored)"
      fi
    fi
  fi
  unmark() { if [ -n "$attver" ]; then sed -E '/ SET \(pg_attver=[0-9]+\);$/d'; else cat; fi; }
  # Each copy is compared with a dump that was made whole: a failed dump compares with nothing.
  check "$what: the original's schema and data dumped" "$0" dumps "$fm" "$fc" "$db" "$work/original" "$tm" || exit 1
  to_psql() { as_pg "$bin/psql" -X -q "${to[@]}" -v ON_ERROR_STOP=1 -d "$1"; }
  for kind in custom plain schema; do
    target=${db}_${kind}_$fm
    fresh_db "$target"
    case $kind in
      custom)
        desc="pg_dump -Fc | pg_restore"
        restore() {
          as_pg "$bin/pg_dump" "${from[@]}" -Fc -f "$work/$db.dump" "$db" || return
          if [ -n "$attver" ]; then as_pg "$bin/pg_restore" -f - "$work/$db.dump" | unmark | to_psql "$target"
          else as_pg "$bin/pg_restore" "${to[@]}" --exit-on-error -d "$target" "$work/$db.dump"; fi
        } ;;
      plain)
        desc="pg_dump | psql"
        restore() { as_pg "$bin/pg_dump" "${from[@]}" "$db" | unmark | to_psql "$target"; } ;;
      schema)
        desc="pg_dump --schema-only | psql, then --data-only | psql"
        # A materialized view's rows are in neither section: it is refreshed, as after any such copy.
        restore() {
          as_pg "$bin/pg_dump" "${from[@]}" --schema-only "$db" | unmark | to_psql "$target" &&
            as_pg "$bin/pg_dump" "${from[@]}" --data-only "$db" | to_psql "$target" &&
            to_psql "$target" <<<'REFRESH MATERIALIZED VIEW kinds'
        } ;;
    esac
    [ -z "$attver" ] || desc="$desc, pg_attver lines left out"
    check "$what: $desc" restore || continue
    check "$what: $desc: the copy's schema and data dumped" "$0" dumps "$tm" "$tc" "$target" "$work/$kind" "$tm" || continue
    check "$what: $desc: the same schema" diff -u "$work/original/schema.sql" "$work/$kind/schema.sql"
    check "$what: $desc: the same data" diff -u "$work/original/data.sql" "$work/$kind/data.sql"
    relay "$what: $desc: the copy" sql "$tm" "$tc" app "$target" -f "$here/post.sql"
  done
  ;;

upgrade)
  # usage: upgrade <from major> <cluster> <to major> <db>: pg_upgradecluster -m upgrade (the
  # distribution's pg_upgrade) of a cluster with zimpra preloaded and the fixture in <db>,
  # compared with the original by schema and data. Should the distribution's pg_upgrade fail,
  # a cluster that never saw zimpra is upgraded the same way: failing alike, it is the
  # distribution's problem and counts as such, not as zimpra's.
  fm=$2 c=$3 tm=$4 db=$5
  work=/tmp/upgrade-$fm-$tm; rm -rf "$work"; mkdir -p "$work"; chown postgres: "$work"
  what="PostgreSQL $fm to $tm"
  check "$what: the original's schema and data dumped" "$0" dumps "$fm" "$c" "$db" "$work/original" "$tm" || exit 1
  # The reason pg_upgrade gives: the first error in the logs it keeps in pg_upgradecluster's
  # scratch directory (the failed new cluster is removed).
  upgrade() {  # <cluster> <log>
    local status=0 logs
    pg_upgradecluster -v "$tm" -m upgrade "$fm" "$1" >"$2" 2>&1 || status=$?
    logs=$(ls -td /var/log/postgresql/pg_upgradecluster-"$fm"-"$tm"-"$1".* 2>/dev/null | head -n 1)
    cat "$2" >&2
    [ -z "$logs" ] || cat "$logs"/pg_upgrade_output.d/*/log/*.log >&2 2>/dev/null
    if [ "$status" != 0 ]; then
      reason=$(cat "$logs"/pg_upgrade_output.d/*/log/pg_upgrade_dump_*.log 2>/dev/null | grep -m1 -oE 'ERROR: .*' ||
               grep -m1 -iE 'error|fatal' "$2" || tail -n 1 "$2")
    fi
    return "$status"
  }
  upgraded() {  # the checks of an upgraded cluster; <how it was upgraded>
    ok "$what: pg_upgradecluster -m upgrade $1"
    pg_ctlcluster "$tm" "$c" status >/dev/null 2>&1 || pg_ctlcluster "$tm" "$c" start
    check "$what: the upgraded schema and data dumped" "$0" dumps "$tm" "$c" "$db" "$work/upgraded" "$tm" || return 1
    check "$what: pg_upgrade keeps the schema" diff -u "$work/original/schema.sql" "$work/upgraded/schema.sql"
    check "$what: pg_upgrade keeps the data" diff -u "$work/original/data.sql" "$work/upgraded/data.sql"
    relay "$what: the upgraded database" sql "$tm" "$c" app "$db" -f "$here/post.sql"
    ZIMPRA_LABEL="$label: $what: upgraded" "$0" smoke "$tm" "$c"
  }
  if upgrade "$c" "$work/upgrade.log"; then
    upgraded "with zimpra on both sides"
    exit 0
  fi
  with=$reason
  # The control: a new cluster of the old major that never saw zimpra, one table, same tools.
  pg_createcluster "$fm" control >&2 && pg_ctlcluster "$fm" control start &&
    sql "$fm" control postgres postgres -c 'CREATE TABLE t AS SELECT 1 AS x' >&2
  if upgrade control "$work/control.log"; then
    not_ok "$what: pg_upgradecluster fails with zimpra ($with) and works without it"
    exit 0
  fi
  pg_dropcluster --stop "$fm" control >&2 2>&1 || true
  if [ "$with" != "$reason" ]; then
    not_ok "$what: pg_upgradecluster fails with zimpra ($with), and otherwise without it ($reason)"
    exit 0
  fi
  # Failing alike is excused only for the known problem: any other reason, or none found, fails.
  case "$reason" in
    *'unrecognized parameter "pg_attver"'*) ;;
    *) not_ok "$what: pg_upgradecluster fails with and without zimpra, not for the known pg_attver problem: ${reason:-no reason found}"
       exit 0 ;;
  esac
  ok "$what: pg_upgradecluster fails with and without zimpra: $reason (a known problem of the distribution's servers, see docs/distributions.md)"
  # zimpra's own part of the upgrade, with that problem out of the way here (a test's measure,
  # not advice): the old cluster's catalogs without the pg_attver options.
  pg_ctlcluster "$fm" "$c" status >/dev/null 2>&1 || pg_ctlcluster "$fm" "$c" start
  unmark() {
    local d
    for d in $(sql "$fm" "$c" postgres postgres -Atc 'SELECT datname FROM pg_database WHERE datallowconn'); do
      sql "$fm" "$c" postgres "$d" -c "UPDATE pg_catalog.pg_attribute
        SET attoptions = NULLIF(ARRAY(SELECT o FROM unnest(attoptions) AS o WHERE o NOT LIKE 'pg_attver=%'), '{}')
        WHERE attoptions::text LIKE '%pg_attver=%'" || return
    done
  }
  check "$what: the pg_attver options removed from the old cluster's catalogs" unmark || exit 0
  if upgrade "$c" "$work/upgrade-unmarked.log"; then
    upgraded "with zimpra on both sides, the pg_attver options removed"
  else
    not_ok "$what: pg_upgradecluster with the pg_attver options removed fails: $reason"
  fi
  ;;

installcheck)
  # usage: installcheck <major> <cluster>: make installcheck against the running server (which
  # preloads pg_stat_statements and zimpra), as its superuser, from a build directory of its own;
  # every test of the suite must pass, and there must be some.
  m=$2 c=$3
  ic=/tmp/installcheck-$m; rm -rf "$ic"; mkdir -p "$ic"; chown postgres: "$ic"
  chmod a+rx /home/builder  # the test files are read by the server's superuser
  out=$(runuser -u postgres -- env PGHOST=/var/run/postgresql PGPORT="$(port_of "$m" "$c")" \
    make -C "$ic" -f "$src/Makefile" PG_CONFIG=/usr/lib/postgresql/"$m"/bin/pg_config installcheck 2>&1)
  rc=$?
  echo "$out" >&2
  [ ! -f "$ic/installcheck/regression.diffs" ] || cat "$ic/installcheck/regression.diffs" >&2
  n=$(grep -cE '^ok ' <<<"$out"); bad=$(grep -cE '^not ok ' <<<"$out")
  # The locale cases ran: the root made their locales (users).
  if grep -q '^skipped: ' "$ic/installcheck/results/locales.out" 2>/dev/null; then
    not_ok "PostgreSQL $m: make installcheck skipped the locale cases: $(grep -m1 '^skipped: ' "$ic/installcheck/results/locales.out")"
  fi
  if [ "$rc" = 0 ] && [ "$n" -gt 0 ] && [ "$bad" = 0 ]; then
    ok "PostgreSQL $m: make installcheck against the running server: $n tests passed"
  else
    not_ok "PostgreSQL $m: make installcheck (exit $rc): $n passed, $bad failed$(grep -E '^not ok ' <<<"$out" | sed -E 's/^not ok +[0-9]+ +- +([^ ]+).*/ \1/' | tr -d '\n')"
  fi
  ;;

deb-build-previous)
  # The previous release's packages, from its source in /home/builder/previous/zimpra (when the
  # cache has none for this suite yet), built as its own tree says, without tests.
  p=/home/builder/previous
  if compgen -G "$p/postgresql-*-zimpra_*.deb" >/dev/null; then
    ok "the previous release's packages, from the cache: $(cd "$p" && ls postgresql-*-zimpra_*.deb | grep -v dbgsym | xargs)"
    exit 0
  fi
  [ -d "$p/zimpra" ] || { not_ok "the previous release: neither its packages nor its source"; exit 0; }
  chown -R builder: "$p"
  check "the previous release's packages: pg_buildext updatecontrol and dpkg-buildpackage -us -uc -b" \
    runuser -u builder -- sh -c "cd $p/zimpra && pg_buildext updatecontrol &&
      DEB_BUILD_OPTIONS='nocheck parallel=$(nproc)' dpkg-buildpackage -us -uc -b"
  ;;

lintian)
  # lintian on the source package (dpkg-buildpackage -S, which cleans the tree first) and the
  # binary packages of deb-build: no error and no warning.
  check "dpkg-buildpackage -S -us -uc -d (the source package)" \
    runuser -u builder -- sh -c "cd $src && dpkg-buildpackage -S -us -uc -d" || exit 0
  pkgs=$(ls /home/builder/zimpra_*.dsc /home/builder/postgresql-*-zimpra_*.deb 2>/dev/null | xargs)
  [ -n "$pkgs" ] || { not_ok "lintian: no package to check"; exit 0; }
  tags=$(runuser -u builder -- lintian --version; runuser -u builder -- lintian $pkgs 2>&1)
  echo "$tags" >&2
  bad=$(grep -E '^[EW]: ' <<<"$tags" | sed -E 's/^([EW]): ([^:]+): ([^ ]+).*/\1 \2: \3/' | sort -u | paste -sd ';' -)
  if [ -z "$bad" ] && grep -qE '^Lintian v' <<<"$tags"; then
    ok "lintian $(runuser -u builder -- lintian --version | awk '{print $2}'): no error or warning on $(for f in $pkgs; do basename "$f"; done | xargs)"
  else
    not_ok "lintian: ${bad:-did not run}"
  fi
  ;;

release-fixture)
  # usage: release-fixture <major> <cluster> <db> <version>: a database created at an earlier
  # release (CREATE EXTENSION zimpra VERSION ...) with the update's fixture of a user's database
  # (test/upgrade), its owner the application's role; it must read as the fixture expects.
  m=$2 c=$3 db=$4 v=$5 up=$src/test/upgrade
  mkdir -p /srv/upgrade-files && chown postgres: /srv/upgrade-files
  app_role "$m" "$c"
  build() {
    sql "$m" "$c" postgres postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db OWNER app" >&2 &&
    sql "$m" "$c" postgres "$db" -c "CREATE EXTENSION zimpra VERSION '$v'" -c 'CREATE EXTENSION "uuid-ossp"' \
      -c 'CREATE SCHEMA upgrade_fixture AUTHORIZATION app' >&2 &&
    sql "$m" "$c" app "$db" -f "$up/fixture.sql" >&2 &&
    sql "$m" "$c" postgres "$db" -v files=/srv/upgrade-files -f "$up/fixture-admin.sql" >&2
  }
  check "PostgreSQL $m: a database at $v ($db) with the fixture of a user's database" build || exit 0
  "$0" release-read "$m" "$c" "$db" "at $v"
  ;;

release-read)
  # usage: release-read <major> <cluster> <db> <when>: the fixture reads as it should; pipes
  # live in shared memory, so after a restart their messages are queued again first.
  m=$2 c=$3 db=$4 when=$5 up=$src/test/upgrade
  if [ "$(sql "$m" "$c" postgres "$db" -Atc "SELECT count(*) FROM dbms_pipe.db_pipes WHERE name LIKE 'upgrade%'")" = 0 ]; then
    check "PostgreSQL $m: $db $when: the fixture's messages queued again after the restart" \
      sh -c "grep -v '^INSERT INTO utl_file' '$up/fixture-admin.sql' | runuser -u postgres -- /usr/lib/postgresql/$m/bin/psql -X -q -v ON_ERROR_STOP=1 -h /var/run/postgresql -p $(port_of "$m" "$c") -d $db >/dev/null"
  fi
  sql "$m" "$c" app "$db" -v ON_ERROR_STOP=0 <"$up/read.sql" >"/tmp/read-$db.out" 2>&1
  check "PostgreSQL $m: $db $when: the fixture reads as expected" diff -u "$up/read.out" "/tmp/read-$db.out"
  ;;

release-update)
  # usage: release-update <major> <cluster> <db>: the database, still at the earlier release,
  # read on the current library, then ALTER EXTENSION zimpra UPDATE; it must then be at the
  # current version, read the same and deliver the messages queued before the update.
  m=$2 c=$3 db=$4 up=$src/test/upgrade
  v=$(sed -nE "s/^default_version[[:space:]]*=[[:space:]]*'([^']+)'.*/\1/p" "$src/zimpra.control")
  was=$(sql "$m" "$c" postgres "$db" -Atc "SELECT extversion FROM pg_extension WHERE extname = 'zimpra'")
  "$0" release-read "$m" "$c" "$db" "at $was on the current library"
  check "PostgreSQL $m: $db: ALTER EXTENSION zimpra UPDATE (from $was)" \
    sql "$m" "$c" postgres "$db" -c 'ALTER EXTENSION zimpra UPDATE' || exit 0
  now=$(sql "$m" "$c" postgres "$db" -Atc "SELECT extversion FROM pg_extension WHERE extname = 'zimpra'")
  if [ "$now" = "$v" ]; then ok "PostgreSQL $m: $db is at $v"; else not_ok "PostgreSQL $m: $db is at $now, not $v"; fi
  "$0" release-read "$m" "$c" "$db" "updated to $v"
  sql "$m" "$c" postgres "$db" -v ON_ERROR_STOP=0 <"$up/after.sql" >"/tmp/after-$db.out" 2>&1
  check "PostgreSQL $m: $db updated to $v: queued messages, a refresh and the new forms" \
    diff -u "$up/after.out" "/tmp/after-$db.out"
  ;;

deb-upgrade)
  # usage: deb-upgrade <major> <cluster> alter|conf: the previous release's package installed
  # with apt, zimpra preloaded, a database with the fixture; then this tree's package installed
  # over it, the server restarted, the database read while still at the previous release, and
  # updated.
  m=$2 c=$3 how=$4
  old=$(ls /home/builder/previous/postgresql-"$m"-zimpra_*.deb 2>/dev/null | head -n 1)
  new=$(ls /home/builder/postgresql-"$m"-zimpra_*.deb 2>/dev/null | head -n 1)
  [ -n "$old" ] || { not_ok "PostgreSQL $m: no package of the previous release to upgrade from"; exit 0; }
  [ -n "$new" ] || { not_ok "PostgreSQL $m: no package of this tree to upgrade to"; exit 0; }
  oldv=$(dpkg-deb -f "$old" Version)
  check "apt-get install $(basename "$old") (the previous release)" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y "$old" || exit 0
  "$0" preload "$m" "$c" "$how"
  "$0" release-fixture "$m" "$c" upgraded "$oldv"
  "$0" deb-install "$new"
  check "PostgreSQL $m: $(dpkg-deb -f "$new" Package) $(dpkg-deb -f "$new" Version) replaced $oldv" \
    sh -c "dpkg-query -W -f '\${Version}' $(dpkg-deb -f "$new" Package) | grep -qx '$(dpkg-deb -f "$new" Version)'"
  check "PostgreSQL $m: pg_ctlcluster $m $c restart on the new library" pg_ctlcluster "$m" "$c" restart
  "$0" release-update "$m" "$c" upgraded
  ;;

autopkgtest)
  # The tests of debian/tests/control as autopkgtest runs them: each Test-Command as root in the
  # source tree, with the packages installed. pg_regress must report passed tests and no failed.
  tc=$(sed -nE 's/^Test-Command: *//p' "$src/debian/tests/control")
  [ -n "$tc" ] || { not_ok "debian/tests/control has no Test-Command"; exit 0; }
  while IFS= read -r cmd; do
    out=$(cd "$src" && sh -c "$cmd" 2>&1); rc=$?
    echo "$out" >&2
    n=$(grep -cE '^ok ' <<<"$out"); bad=$(grep -cE '^not ok ' <<<"$out")
    if [ "$rc" = 0 ] && [ "$n" -gt 0 ] && [ "$bad" = 0 ]; then
      ok "autopkgtest: $cmd: $n tests passed"
    else
      not_ok "autopkgtest: $cmd (exit $rc): $n passed, $bad failed"
    fi
  done <<<"$tc"
  ;;

deb-build)
  # The README's package build: the control file for the distribution's majors, then
  # dpkg-buildpackage; the packages land in /home/builder.
  check "pg_buildext updatecontrol" runuser -u builder -- sh -c "cd $src && pg_buildext updatecontrol"
  check "dpkg-buildpackage -us -uc -b" \
    runuser -u builder -- sh -c "cd $src && DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -us -uc -b"
  ;;

deb-install)
  # usage: deb-install <deb>...: apt installs the packages (their dependencies are the
  # distribution's server, already here); each holds exactly the library, the control file and
  # the script for its major, and the library exports no test-only entry point.
  shift
  [ $# -gt 0 ] || { not_ok "no package was built to install"; exit 0; }
  check "apt-get install $(for d in "$@"; do basename "$d"; done | xargs)" \
    env DEBIAN_FRONTEND=noninteractive apt-get install -y "$@"
  for deb in "$@"; do
    pkg=$(dpkg-deb -f "$deb" Package); m=${pkg#postgresql-}; m=${m%%-*}
    files=$(dpkg -L "$pkg" | grep -vE '^/usr/share/doc|^/\.$' | while read -r f; do [ -d "$f" ] || echo "$f"; done | sort | xargs)
    want=$({ echo "/usr/lib/postgresql/$m/lib/zimpra.so" "/usr/share/postgresql/$m/extension/zimpra.control"
      v=$(sed -nE "s/^default_version[[:space:]]*=[[:space:]]*'([^']+)'.*/\1/p" "$src/zimpra.control")
      echo "/usr/share/postgresql/$m/extension/zimpra--$v.sql"
      for f in "$src"/sql/releases/zimpra--*.sql; do echo "/usr/share/postgresql/$m/extension/$(basename "$f")"; done
      for f in "$src"/sql/updates/zimpra--*/; do echo "/usr/share/postgresql/$m/extension/$(basename "$f").sql"; done
    } | xargs -n1 | sort | xargs)
    if [ "$files" = "$want" ]; then ok "$pkg installs the library, the control file and the script"
    else not_ok "$pkg installs $files"; fi
    check "$pkg: depends on postgresql-$m" sh -c "dpkg-deb -f '$deb' Depends | grep -q 'postgresql-$m'"
    check "$pkg: the library exports no test-only entry point" \
      sh -c "! nm -D --defined-only /usr/lib/postgresql/$m/lib/zimpra.so | grep selftest"
  done
  ;;

drop)
  # usage: drop <major> <cluster>
  check "PostgreSQL $2: pg_dropcluster --stop $2 $3" pg_dropcluster --stop "$2" "$3"
  ;;

stop)
  # Every cluster stopped cleanly before the run's namespace ends.
  pg_lsclusters -h | while read -r v c _; do pg_ctlcluster "$v" "$c" stop >&2 2>&1 || true; done
  ;;

*) echo "inside.sh: unknown step ${1:-}" >&2; exit 2 ;;
esac
