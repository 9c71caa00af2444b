#!/usr/bin/env bash
# Creates (or renews) the database user the Vantiso service should connect with: one that may only
# read. It gets SELECT on every table and view of the database and nothing else: no USAGE on any
# sequence (a sequence moves even inside the service's read-only transactions, and a procedure or
# function can move one without the statement showing it) and no EXECUTE on any procedure or
# function, except those named after the user.
#
#   scripts/vantiso-usuario.sh DATABASE USER [PROCEDURE_OR_FUNCTION...]
#
#   DATABASE  the database file as the server opens it (/srv/ZKR/HOST/HOST.FDB), optionally after
#             the server (192.168.0.10:/dados/LOJA.FDB, 192.168.0.10/3051:/dados/LOJA.FDB);
#             without one, localhost
#   USER      the user's name: a letter, then letters, digits, _ or $ (at most 31); upper-cased
#   PROCEDURE_OR_FUNCTION  selectable procedures or functions the report pages need, same rule
#
# The user's password comes from VANTISO_SENHA, or is asked for twice. The script works as
# ISC_USER with ISC_PASSWORD when both are set, otherwise as SYSDBA with the password the Debian
# package keeps in /etc/firebird/3.0/SYSDBA.password. Every right the user held in this database
# is revoked first, so running it again (after new tables or views) leaves exactly these rights.
# Needs isql-fb (firebird3.0-utils).
set -euo pipefail

usage() {
  sed -n '8,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
[ $# -ge 2 ] || usage

plain_name() { [[ $1 =~ ^[A-Za-z][A-Za-z0-9_$]{0,30}$ ]]; }

database=$1
user=${2^^}
shift 2
plain_name "$user" || { echo "Not a plain user name: $user" >&2; exit 2; }
if [ "$user" = SYSDBA ]; then echo "SYSDBA may do anything; choose another name" >&2; exit 2; fi
routines=()
for routine in "$@"; do
  plain_name "$routine" || { echo "Not a plain procedure or function name: $routine" >&2; exit 2; }
  routines+=("${routine^^}")
done
case $database in
  *:*) target=$database ;;
  *) target=localhost:$database ;;
esac

if [ -z "${ISC_USER:-}" ] || [ -z "${ISC_PASSWORD:-}" ]; then
  password_file=/etc/firebird/3.0/SYSDBA.password
  SUDO=""
  if [ ! -r "$password_file" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  eval "$($SUDO grep -E '^ISC_(USER|PASSWORD)=' "$password_file")"
fi
export ISC_USER ISC_PASSWORD

password=${VANTISO_SENHA:-}
if [ -z "$password" ]; then
  read -rsp "Password for $user: " password; echo >&2
  read -rsp "Again: " again; echo >&2
  [ "$password" = "$again" ] || { echo "The passwords differ" >&2; exit 1; }
fi
[ -n "$password" ] || { echo "The password is empty" >&2; exit 1; }
sql_password=${password//\'/\'\'}

{
  cat <<SQL
SET BAIL ON;
SET HEADING OFF;
CREATE OR ALTER USER $user PASSWORD '$sql_password';
COMMIT;
REVOKE ALL ON ALL FROM USER $user;
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE NAME VARCHAR(31) CHARACTER SET UNICODE_FSS;
BEGIN
  FOR SELECT TRIM(TRAILING FROM RDB\$RELATION_NAME) FROM RDB\$RELATIONS
      WHERE COALESCE(RDB\$SYSTEM_FLAG, 0) = 0 INTO :NAME DO
    EXECUTE STATEMENT 'GRANT SELECT ON "' || REPLACE(NAME, '"', '""') || '" TO USER $user';
END^
SQL
  for routine in "${routines[@]}"; do
    cat <<SQL
EXECUTE BLOCK AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RDB\$FUNCTIONS
              WHERE RDB\$FUNCTION_NAME = '$routine' AND RDB\$PACKAGE_NAME IS NULL)) THEN
    EXECUTE STATEMENT 'GRANT EXECUTE ON FUNCTION $routine TO USER $user';
  ELSE
    EXECUTE STATEMENT 'GRANT EXECUTE ON PROCEDURE $routine TO USER $user';
END^
SQL
  done
  cat <<SQL
SET TERM ; ^
COMMIT;
SELECT 'Warning: every user (PUBLIC) may use the sequence ' || TRIM(RDB\$RELATION_NAME)
  FROM RDB\$USER_PRIVILEGES WHERE RDB\$USER = 'PUBLIC' AND RDB\$PRIVILEGE = 'G';
SELECT 'Warning: every user (PUBLIC) may run ' || TRIM(RDB\$RELATION_NAME)
  FROM RDB\$USER_PRIVILEGES WHERE RDB\$USER = 'PUBLIC' AND RDB\$PRIVILEGE = 'X';
SQL
} | isql-fb -q "$target"

echo "User $user may read every table and view of $database${routines:+ and run ${routines[*]}}."
echo "Set it in the service's settings file ([BANCO] USUARIO=$user and SENHA=its password)."
