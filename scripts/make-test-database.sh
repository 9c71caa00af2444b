#!/usr/bin/env bash
# Makes FOLDER/HOST.FDB on this machine's Firebird 3 (127.0.0.1:3050) for the Windows programs'
# end-to-end tests: UTF8, one table PRODUTOS (ID, NOME) with three rows, 1 "Café",
# 2 "Pão de queijo", 3 "Açúcar". The folder is opened to the server's user. Needs root, which may
# read the server's SYSDBA password.
#   scripts/make-test-database.sh FOLDER
set -euo pipefail
folder=$1
mkdir -p "$folder"
chmod 777 "$folder"
set -a
# shellcheck disable=SC1091
. /etc/firebird/3.0/SYSDBA.password
set +a
isql-fb -q -ch UTF8 <<SQL
CREATE DATABASE '127.0.0.1/3050:$folder/HOST.FDB' USER '$ISC_USER' PASSWORD '$ISC_PASSWORD'
  DEFAULT CHARACTER SET UTF8;
CREATE TABLE PRODUTOS (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40));
INSERT INTO PRODUTOS VALUES (1, 'Café');
INSERT INTO PRODUTOS VALUES (2, 'Pão de queijo');
INSERT INTO PRODUTOS VALUES (3, 'Açúcar');
COMMIT;
SQL
