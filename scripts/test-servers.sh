#!/usr/bin/env bash
# Starts (or stops) the database servers the tests use, each on loopback, on a port of its own and
# with its data under one folder, so that a server of the packages on the standard ports does not
# matter. Meant to run as root on Debian 12 right after scripts/deps.sh, with or without an init
# system; running it again with the servers up only checks them.
#
#   scripts/test-servers.sh start|stop|status
#
# Every server has the user dravolen / password dravolen and a database dravolen_test. Firebird:
# database file $BASE/fb/dravolen_test.fdb through the server, and the template
# $BASE/fb/dravolen_local.fdb that tests copy to open as a local file (no server).
set -euo pipefail

BASE=${DRAVOLEN_SERVERS_DIR:-/var/tmp/dravolen-servers}
PG_PORT=${DRAVOLEN_PG_PORT:-55432}
MY_PORT=${DRAVOLEN_MYSQL_PORT:-53306}
FB_PORT=${DRAVOLEN_FB_PORT:-53050}
WAIT_SECONDS=60

PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
FB_ROOT_SYSTEM=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$FB_ROOT_SYSTEM" ] || FB_ROOT_SYSTEM=$(ls -d /usr/lib/*/firebird/3.0 2>/dev/null | head -n 1)

log() { echo "test-servers: $*"; }
fail() {
    echo "test-servers: $*" >&2
    exit 1
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_for <seconds> <command...>: polls the command once a second until it succeeds.
wait_for() {
    local seconds=$1
    shift
    local i
    for ((i = 0; i < seconds; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 1
    done
    return 1
}

as_user() {
    local user=$1
    shift
    runuser -u "$user" -- "$@"
}

prepare_base() {
    mkdir -p "$BASE"
    chmod 755 "$BASE"
}

# --- PostgreSQL -------------------------------------------------------------------------------

pg_running() { "$PG_BIN/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT"; }

pg_start() {
    local dir=$BASE/pg
    [ -n "$PG_BIN" ] || fail "PostgreSQL is not installed (run make deps)"
    mkdir -p "$dir/sock"
    chown -R postgres:postgres "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        rm -rf "$dir/data"
        as_user postgres "$PG_BIN/initdb" -D "$dir/data" -U postgres --auth-local=trust \
            --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
            fail "PostgreSQL: initdb failed, see $dir/initdb.log"
    fi
    if ! pg_running; then
        rm -f "$dir/data/postmaster.pid"
        as_user postgres "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t "$WAIT_SECONDS" \
            -o "-p $PG_PORT -k $dir/sock -c listen_addresses=127.0.0.1 -c max_connections=200" start \
            >/dev/null || fail "PostgreSQL did not start, see $dir/server.log"
    fi
    wait_for "$WAIT_SECONDS" pg_running || fail "PostgreSQL does not accept connections on port $PG_PORT"
    local psql=("$PG_BIN/psql" -q -v ON_ERROR_STOP=1 -h "$dir/sock" -p "$PG_PORT" -U postgres -d postgres)
    as_user postgres "${psql[@]}" >/dev/null <<'SQL' || fail "PostgreSQL: could not create the test user"
DO $$ BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'dravolen') THEN
        CREATE ROLE dravolen LOGIN CREATEDB PASSWORD 'dravolen';
    END IF;
END $$;
SQL
    if [ -z "$(as_user postgres "${psql[@]}" -tAc "SELECT 1 FROM pg_database WHERE datname = 'dravolen_test'")" ]; then
        as_user postgres "${psql[@]}" -c "CREATE DATABASE dravolen_test OWNER dravolen ENCODING 'UTF8'" >/dev/null ||
            fail "PostgreSQL: could not create the test database"
    fi
    log "PostgreSQL up on 127.0.0.1:$PG_PORT (database dravolen_test)"
}

pg_stop() {
    local dir=$BASE/pg
    if [ -n "$PG_BIN" ] && [ -f "$dir/data/postmaster.pid" ]; then
        as_user postgres "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    log "PostgreSQL stopped"
}

# --- MariaDB ----------------------------------------------------------------------------------

my_client() { mariadb --no-defaults --protocol=socket --socket="$BASE/mysql/mysqld.sock" -u root "$@"; }
my_running() { mariadb-admin --no-defaults --protocol=socket --socket="$BASE/mysql/mysqld.sock" -u root ping; }

my_start() {
    local dir=$BASE/mysql
    command -v mariadbd >/dev/null || fail "MariaDB is not installed (run make deps)"
    mkdir -p "$dir"
    chown mysql:mysql "$dir"
    if [ ! -d "$dir/data/mysql" ]; then
        rm -rf "$dir/data"
        mariadb-install-db --no-defaults --user=mysql --datadir="$dir/data" --auth-root-authentication-method=socket \
            --skip-test-db >"$dir/install.log" 2>&1 || fail "MariaDB: install-db failed, see $dir/install.log"
    fi
    if ! my_running >/dev/null 2>&1; then
        setsid mariadbd --no-defaults --user=mysql --datadir="$dir/data" --port="$MY_PORT" \
            --bind-address=127.0.0.1 --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
            --log-error="$dir/server.log" --max-connections=300 --character-set-server=utf8mb4 \
            </dev/null >/dev/null 2>&1 &
    fi
    wait_for "$WAIT_SECONDS" my_running || fail "MariaDB did not start, see $dir/server.log"
    wait_for "$WAIT_SECONDS" port_open "$MY_PORT" || fail "MariaDB does not accept connections on port $MY_PORT"
    my_client >/dev/null <<'SQL' || fail "MariaDB: could not create the test user"
CREATE DATABASE IF NOT EXISTS dravolen_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS 'dravolen'@'%' IDENTIFIED BY 'dravolen';
CREATE USER IF NOT EXISTS 'dravolen'@'localhost' IDENTIFIED BY 'dravolen';
GRANT ALL PRIVILEGES ON `dravolen%`.* TO 'dravolen'@'%';
GRANT ALL PRIVILEGES ON `dravolen%`.* TO 'dravolen'@'localhost';
DELETE FROM mysql.global_priv WHERE User = '';
FLUSH PRIVILEGES;
SQL
    log "MariaDB up on 127.0.0.1:$MY_PORT (database dravolen_test)"
}

my_stop() {
    local dir=$BASE/mysql
    if my_running >/dev/null 2>&1; then
        mariadb-admin --no-defaults --protocol=socket --socket="$dir/mysqld.sock" -u root shutdown >/dev/null 2>&1 || true
    fi
    log "MariaDB stopped"
}

# --- Firebird ---------------------------------------------------------------------------------

# The server gets a root folder of its own (configuration, security database, lock files) that
# borrows the package's plugins and messages.
fb_env() {
    env FIREBIRD="$BASE/fb/root" FIREBIRD_LOCK="$BASE/fb/lock" FIREBIRD_TMP="$BASE/fb/tmp" "$@"
}

fb_isql() { as_user firebird env FIREBIRD="$BASE/fb/root" FIREBIRD_LOCK="$BASE/fb/lock" isql-fb -q "$@"; }

fb_accepts() {
    port_open "$FB_PORT" &&
        echo "SELECT 1 FROM RDB\$DATABASE;" | isql-fb -q -user dravolen -password dravolen \
            "127.0.0.1/$FB_PORT:$BASE/fb/dravolen_test.fdb" >/dev/null 2>&1
}

fb_prepare() {
    local dir=$BASE/fb root=$BASE/fb/root
    [ -n "$FB_ROOT_SYSTEM" ] && [ -x /usr/sbin/firebird ] || fail "Firebird server is not installed (run make deps)"
    mkdir -p "$root" "$dir/lock" "$dir/tmp"
    local item
    for item in plugins intl lib UDF firebird.msg plugins.conf fbtrace.conf; do
        [ -e "$FB_ROOT_SYSTEM/$item" ] && ln -sfn "$FB_ROOT_SYSTEM/$item" "$root/$item"
    done
    grep -vE '^\s*(RemoteServicePort|RemoteServiceName|RemoteBindAddress|SecurityDatabase|IpcName)\s*=' \
        "$FB_ROOT_SYSTEM/firebird.conf" >"$root/firebird.conf.new"
    cat >>"$root/firebird.conf.new" <<EOF

# dravolen test server
RemoteServicePort = $FB_PORT
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
IpcName = DRAVOLEN_TEST
EOF
    mv "$root/firebird.conf.new" "$root/firebird.conf"
    cat >"$root/databases.conf" <<EOF
security.db = $dir/security3.fdb
{
	RemoteAccess = false
}
EOF
    chown -R firebird:firebird "$dir"
    chmod 755 "$dir"

    if [ ! -f "$dir/.users-ready" ]; then
        local template="" candidate
        for candidate in /var/lib/firebird/3.0/system/security3.fdb "$FB_ROOT_SYSTEM/security3.fdb"; do
            [ -f "$candidate" ] && template=$candidate && break
        done
        [ -n "$template" ] || fail "Firebird: no security3.fdb to start from"
        install -o firebird -g firebird -m 660 "$template" "$dir/security3.fdb"
        # Embedded attachment: the engine trusts the given user, so the users can be set up offline.
        fb_isql -user SYSDBA "$dir/security3.fdb" >"$dir/users.log" 2>&1 <<'SQL' || fail "Firebird: could not create the test user, see $BASE/fb/users.log"
CREATE OR ALTER USER SYSDBA PASSWORD 'dravolen' USING PLUGIN Srp;
CREATE OR ALTER USER DRAVOLEN PASSWORD 'dravolen' USING PLUGIN Srp;
COMMIT;
SQL
        touch "$dir/.users-ready"
    fi
    local db
    for db in dravolen_test dravolen_local; do
        if [ ! -f "$dir/$db.fdb" ]; then
            fb_isql -user DRAVOLEN >"$dir/create-$db.log" 2>&1 <<SQL || fail "Firebird: could not create $db.fdb, see $dir/create-$db.log"
CREATE DATABASE '$dir/$db.fdb' USER 'DRAVOLEN' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
SQL
        fi
    done
    # Tests copy the local template into folders of their own and open it without a server.
    chmod 644 "$dir/dravolen_local.fdb"
}

fb_start() {
    local dir=$BASE/fb
    if ! fb_accepts; then
        fb_prepare
        if ! port_open "$FB_PORT"; then
            as_user firebird env FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" \
                setsid /usr/sbin/firebird </dev/null >"$dir/server.log" 2>&1 &
        fi
        wait_for "$WAIT_SECONDS" fb_accepts || fail "Firebird does not accept connections on port $FB_PORT, see $dir/server.log and $dir/root/firebird.log"
    fi
    log "Firebird up on 127.0.0.1:$FB_PORT (database $dir/dravolen_test.fdb)"
}

# The server's own process: started through runuser, so it is found by the root folder in its
# environment rather than by the pid of the command that started it.
fb_pids() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = firebird ] || continue
        grep -qx "FIREBIRD=$BASE/fb/root" <<<"$(tr '\0' '\n' <"$environ" 2>/dev/null)" && echo "$pid"
    done
    return 0
}

fb_stop() {
    local pids
    pids=$(fb_pids)
    if [ -n "$pids" ]; then
        kill $pids 2>/dev/null || true
        wait_for "$WAIT_SECONDS" bash -c "! (exec 3<>/dev/tcp/127.0.0.1/$FB_PORT)" || kill -9 $pids 2>/dev/null || true
    fi
    rm -f "$BASE/fb/firebird.pid"
    log "Firebird stopped"
}

# ----------------------------------------------------------------------------------------------

case "${1:-start}" in
start)
    prepare_base
    pg_start
    my_start
    fb_start
    ;;
stop)
    fb_stop
    my_stop
    pg_stop
    ;;
status)
    pg_running && log "PostgreSQL up" || log "PostgreSQL down"
    my_running >/dev/null 2>&1 && log "MariaDB up" || log "MariaDB down"
    fb_accepts && log "Firebird up" || log "Firebird down"
    ;;
*)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
