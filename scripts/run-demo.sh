#!/usr/bin/env bash
# Sets up and runs the service on a demo database: installs what is missing, starts Firebird,
# creates /srv/ZKR/HOST/HOST.FDB with a small table and a read-only database user when it does not
# exist yet (an existing database is never touched), writes the settings file when it is absent,
# builds, and runs vantiso-server in the foreground (Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# shellcheck disable=SC1091
eval "$($SUDO grep -E '^ISC_(USER|PASSWORD)=' /etc/firebird/3.0/SYSDBA.password)"

config_home=${XDG_CONFIG_HOME:-$HOME/.config}
settings="$config_home/vantiso/vantiso.ini"
database=/srv/ZKR/HOST/HOST.FDB
demo_user=VANTISO_DEMO

isql() { isql-fb -q -ch UTF8 -user "$ISC_USER" -password "$ISC_PASSWORD" "$@"; }

if [ ! -e "$database" ]; then
  $SUDO mkdir -p /srv/ZKR/HOST
  $SUDO chown firebird:firebird /srv/ZKR/HOST
  isql <<SQL
CREATE DATABASE 'localhost:$database' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
CREATE TABLE PRODUTOS (
  ID INTEGER NOT NULL PRIMARY KEY,
  DESCRICAO VARCHAR(60),
  PRECO NUMERIC(15,2),
  ESTOQUE INTEGER,
  ATIVO BOOLEAN,
  CADASTRO TIMESTAMP
);
INSERT INTO PRODUTOS VALUES (1, 'Café torrado 500 g', 18.90, 120, TRUE, '2026-01-05 08:30:00');
INSERT INTO PRODUTOS VALUES (2, 'Açúcar cristal 1 kg', 4.79, 300, TRUE, '2026-01-05 08:31:10');
INSERT INTO PRODUTOS VALUES (3, 'Pão de queijo congelado', 22.50, 45, TRUE, '2026-02-11 14:02:00');
INSERT INTO PRODUTOS VALUES (4, 'Feijão carioca 1 kg', 8.99, 0, FALSE, '2026-03-20 09:15:45');
GRANT SELECT ON PRODUTOS TO $demo_user;
COMMIT;
SQL
  echo "Created the demo database $database"
fi

if [ ! -f "$settings" ]; then
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  mkdir -p "$(dirname "$settings")"
  (umask 077 && cat >"$settings" <<INI
[SERVICO]
; Pages served from this domain (and its sub-domains) may query; localhost always may.
DOMINIO_PERMITIDO=
; Opened by the window's "Abrir Lumendar".
ENDERECO_PORTAL=
[BANCO]
USUARIO=$demo_user
SENHA=$password
INI
  )
  echo "Wrote $settings (readable by you only)"
  # The database user the service connects with: it may read, nothing more.
  # (Users live in the server's security database; any attachment can create one.)
  echo "CREATE OR ALTER USER $demo_user PASSWORD '$password'; COMMIT;" | isql "localhost:$database"
fi

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTISO_WITH_BENCH=OFF >/dev/null
cmake --build build/release --target vantiso-server
echo "Starting vantiso-server on port 8080 (Ctrl+C stops it)"
exec build/release/app/vantiso-server
