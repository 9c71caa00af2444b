#!/usr/bin/env bash
# Creates (or renews) the database user the Vantiso service should connect with: one that may only
# read. It gets SELECT on every table and view of the database and nothing else: no USAGE on any
# sequence (a sequence moves even inside the service's read-only transactions, and a procedure or
# function can move one without the statement showing it) and no EXECUTE on any procedure or
# function, except those named after the user. A table, view, procedure or function that moves a
# sequence or writes when it is read or run, by itself or through what it uses, is named and left
# out, unless --grant-all is given.
#
#   scripts/vantiso-usuario.sh [--grant-all] DATABASE USER [PROCEDURE_OR_FUNCTION...]
#
#   DATABASE  the database file as the server opens it (/srv/ZKR/HOST/HOST.FDB), optionally after
#             the server (192.168.0.10:/dados/LOJA.FDB, 192.168.0.10/3051:/dados/LOJA.FDB);
#             without one, localhost
#   USER      the user's name: a letter, then letters, digits, _ or $ (at most 31); upper-cased
#   PROCEDURE_OR_FUNCTION  selectable procedures or functions the report pages need, same rule
#   --grant-all  grant also what moves a sequence or writes (it is still named)
#
# The user's password comes from VANTISO_SENHA, or is asked for twice. The script works as
# ISC_USER with ISC_PASSWORD when both are set, otherwise as SYSDBA with the password the Debian
# package keeps in /etc/firebird/3.0/SYSDBA.password. Every right the user held in this database
# is revoked first, so running it again (after new tables or views) leaves exactly these rights.
# What an object uses comes from RDB$DEPENDENCIES and from the rights the object holds itself
# (RDB$USER_PRIVILEGES), followed to the end; the service's start-up check reads them the same way
# (platform/firebird/fb_user_rights.cpp). Needs isql-fb (firebird3.0-utils) and awk.
set -euo pipefail

usage() {
  sed -n '10,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
grant_all=""
arguments=()
for argument in "$@"; do
  case $argument in
    --grant-all) grant_all=1 ;;
    -*) usage ;;
    *) arguments+=("$argument") ;;
  esac
done
set -- "${arguments[@]}"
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

isql-fb -q "$target" <<SQL
SET BAIL ON;
CREATE OR ALTER USER $user PASSWORD '$sql_password';
COMMIT;
REVOKE ALL ON ALL FROM USER $user;
COMMIT;
SQL

# What uses what, one line each: E, the user, the used; an object is a letter for its kind (R
# table or view, P procedure, F function, K package) and its name; a used S is a sequence, a used
# W a table written. A computed column (in a view's select list too) stands in RDB$DEPENDENCIES
# under its domain and counts for its table; a packaged routine counts for its package. A view,
# computed column, routine or package whose source calls RDB$SET_CONTEXT for another namespace
# than USER_TRANSACTION writes too (a used W RDB$SET_CONTEXT): a session's variable stays on the
# service's pooled connection for the next page. Then N and the name of each table and view. Names
# travel in UTF-8 both ways.
uses=$(isql-fb -q -ch UTF8 "$target" <<'SQL'
SET BAIL ON;
SET HEADING OFF;
SELECT 'E' || ASCII_CHAR(9)
  || CASE D.RDB$DEPENDENT_TYPE WHEN 5 THEN 'P' WHEN 15 THEN 'F' WHEN 18 THEN 'K' WHEN 19
     THEN 'K' ELSE 'R' END || TRIM(TRAILING FROM D.RDB$DEPENDENT_NAME) || ASCII_CHAR(9)
  || CASE WHEN D.RDB$PACKAGE_NAME IS NOT NULL THEN 'K' || TRIM(TRAILING FROM D.RDB$PACKAGE_NAME)
     ELSE CASE D.RDB$DEPENDED_ON_TYPE WHEN 14 THEN 'S' WHEN 5 THEN 'P' WHEN 15 THEN 'F'
     WHEN 18 THEN 'K' WHEN 19 THEN 'K' ELSE 'R' END
     || TRIM(TRAILING FROM D.RDB$DEPENDED_ON_NAME) END
  FROM RDB$DEPENDENCIES D
  WHERE D.RDB$DEPENDENT_TYPE IN (0, 1, 5, 15, 18, 19)
  AND D.RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 14, 15, 18, 19);
SELECT 'E' || ASCII_CHAR(9) || 'R' || TRIM(TRAILING FROM F.RDB$RELATION_NAME) || ASCII_CHAR(9)
  || CASE WHEN D.RDB$PACKAGE_NAME IS NOT NULL THEN 'K' || TRIM(TRAILING FROM D.RDB$PACKAGE_NAME)
     ELSE CASE D.RDB$DEPENDED_ON_TYPE WHEN 14 THEN 'S' WHEN 5 THEN 'P' WHEN 15 THEN 'F'
     WHEN 18 THEN 'K' WHEN 19 THEN 'K' ELSE 'R' END
     || TRIM(TRAILING FROM D.RDB$DEPENDED_ON_NAME) END
  FROM RDB$DEPENDENCIES D JOIN RDB$RELATION_FIELDS F ON F.RDB$FIELD_SOURCE = D.RDB$DEPENDENT_NAME
  WHERE D.RDB$DEPENDENT_TYPE = 3 AND D.RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 14, 15, 18, 19);
SELECT 'E' || ASCII_CHAR(9)
  || CASE P.RDB$USER_TYPE WHEN 5 THEN 'P' WHEN 15 THEN 'F' WHEN 18 THEN 'K' ELSE 'R' END
  || TRIM(TRAILING FROM P.RDB$USER) || ASCII_CHAR(9)
  || CASE WHEN P.RDB$PRIVILEGE IN ('I', 'U', 'D') THEN 'W' WHEN P.RDB$PRIVILEGE = 'G' THEN 'S'
     WHEN P.RDB$PRIVILEGE = 'S' THEN 'R' WHEN P.RDB$OBJECT_TYPE = 5 THEN 'P'
     WHEN P.RDB$OBJECT_TYPE = 15 THEN 'F' ELSE 'K' END
  || TRIM(TRAILING FROM P.RDB$RELATION_NAME)
  FROM RDB$USER_PRIVILEGES P WHERE P.RDB$USER_TYPE IN (1, 5, 15, 18) AND (
    (P.RDB$PRIVILEGE IN ('I', 'U', 'D') AND P.RDB$USER_TYPE <> 1 AND P.RDB$OBJECT_TYPE = 0)
    OR (P.RDB$PRIVILEGE = 'G' AND P.RDB$OBJECT_TYPE = 14)
    OR (P.RDB$PRIVILEGE = 'S' AND P.RDB$OBJECT_TYPE = 0)
    OR (P.RDB$PRIVILEGE = 'X' AND P.RDB$OBJECT_TYPE IN (5, 15, 18)));
SELECT 'E' || ASCII_CHAR(9) || S.O || ASCII_CHAR(9) || 'WRDB$SET_CONTEXT' FROM (
  SELECT 'R' || TRIM(TRAILING FROM R.RDB$RELATION_NAME) AS O, R.RDB$VIEW_SOURCE AS SRC
  FROM RDB$RELATIONS R WHERE R.RDB$VIEW_SOURCE IS NOT NULL
  UNION ALL SELECT 'R' || TRIM(TRAILING FROM RF.RDB$RELATION_NAME), F.RDB$COMPUTED_SOURCE
  FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
  WHERE F.RDB$COMPUTED_SOURCE IS NOT NULL
  UNION ALL SELECT CASE WHEN P.RDB$PACKAGE_NAME IS NULL
    THEN 'P' || TRIM(TRAILING FROM P.RDB$PROCEDURE_NAME)
    ELSE 'K' || TRIM(TRAILING FROM P.RDB$PACKAGE_NAME) END, P.RDB$PROCEDURE_SOURCE
  FROM RDB$PROCEDURES P WHERE P.RDB$PROCEDURE_SOURCE IS NOT NULL
  UNION ALL SELECT CASE WHEN F.RDB$PACKAGE_NAME IS NULL
    THEN 'F' || TRIM(TRAILING FROM F.RDB$FUNCTION_NAME)
    ELSE 'K' || TRIM(TRAILING FROM F.RDB$PACKAGE_NAME) END, F.RDB$FUNCTION_SOURCE
  FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_SOURCE IS NOT NULL
  UNION ALL SELECT 'K' || TRIM(TRAILING FROM K.RDB$PACKAGE_NAME), K.RDB$PACKAGE_BODY_SOURCE
  FROM RDB$PACKAGES K WHERE K.RDB$PACKAGE_BODY_SOURCE IS NOT NULL) S
  WHERE POSITION('RDB$SET_CONTEXT' IN REPLACE(REPLACE(UPPER(S.SRC), ' ', ''),
    'RDB$SET_CONTEXT(''USER_TRANSACTION''', '')) > 0;
SELECT 'N' || ASCII_CHAR(9) || TRIM(TRAILING FROM RDB$RELATION_NAME) FROM RDB$RELATIONS
  WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SQL
)

# The objects that reach a sequence or a written table, one a line, walked backwards from those;
# an object already seen ends the walk, so procedures that call each other do not loop.
reaching=$(printf '%s\n' "$uses" | awk -F'\t' '
  $1 == "E" && NF == 3 {
    sub(/ +$/, "", $3)
    usedby[$3] = usedby[$3] SUBSEP $2
    if ($3 ~ /^[SW]/) pending[++top] = $2
  }
  END {
    while (top > 0) {
      key = pending[top--]
      if (key in seen) continue
      seen[key] = 1
      print key
      count = split(usedby[key], users, SUBSEP)
      for (i = 2; i <= count; i++) pending[++top] = users[i]
    }
  }')
reaches() { grep -Fxq -e "$1" <<<"$reaching"; }
quoted() { printf '"%s"' "${1//\"/\"\"}"; }
note="reading or running it may move a sequence or write, by itself or through what it uses"

grants=()
left_out=""
while IFS=$'\t' read -r tag name; do
  [ "$tag" = N ] || continue
  name=${name%"${name##*[! ]}"}
  if reaches "R$name"; then
    if [ -z "$grant_all" ]; then
      echo "Left out $name: $note"
      left_out=1
      continue
    fi
    echo "Granted $name although $note"
  fi
  grants+=("GRANT SELECT ON $(quoted "$name") TO USER $user;")
done <<<"$uses"
granted_routines=()
for routine in "${routines[@]}"; do
  if reaches "P$routine" || reaches "F$routine"; then
    if [ -z "$grant_all" ]; then
      echo "Left out $routine: $note"
      continue
    fi
    echo "Granted $routine although $note"
  fi
  granted_routines+=("$routine")
done

{
  echo "SET BAIL ON;"
  echo "SET HEADING OFF;"
  printf '%s\n' "${grants[@]}"
  echo "SET TERM ^ ;"
  for routine in "${granted_routines[@]}"; do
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
} | isql-fb -q -ch UTF8 "$target"

every="every table and view"
[ -z "$left_out" ] || every="every other table and view"
echo "User $user may read $every of $database${granted_routines:+ and run ${granted_routines[*]}}."
echo "Set it in the service's settings file ([BANCO] USUARIO=$user and SENHA=its password)."
