#!/usr/bin/env python3
"""The same statements through both client libraries against both servers.

vantiso-server runs twice: on this machine, where it loads the Firebird 3.0 client library, and
inside the Firebird 4 root (scripts/firebird4.sh), where the same program loads that root's 4.0
client library. Each serves two databases, one on the Firebird 3 server (127.0.0.1:3050) and one
on the Firebird 4 server (127.0.0.1:3051), and answers the same statements; every answer must be
the one written here, so the four ways agree. Prints the table of what each way answered.

    scripts/client_matrix_test.py PATH/TO/vantiso-server

Runs as root (chroot). The root's server must be running.
"""

import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = pathlib.Path(os.environ.get("VANTISO_FB4_ROOT", "/var/lib/vantiso-test/fb4-root"))
USER = "VANTISO_MATRIX"
PASSWORD = "matrix-" + os.urandom(6).hex()
# No daylight saving and no time zone files needed: zoned times must come out at -03:00 on both.
ZONE = "<-03>3"


def password_of(path):
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("ISC_PASSWORD="):
            return line.split("=", 1)[1].strip().strip('"')
    raise SystemExit(f"no ISC_PASSWORD in {path}")


SERVERS = {
    # name: (port, SYSDBA password)
    "FB3": (3050, password_of("/etc/firebird/3.0/SYSDBA.password")),
    "FB4": (3051, password_of(ROOT / "etc/firebird/4.0/SYSDBA.password")),
}

SCHEMA = """
CREATE OR ALTER USER {user} PASSWORD '{password}' USING PLUGIN Srp;
COMMIT;
CREATE TABLE MONEY (V NUMERIC(15,2), Q NUMERIC(18,3), T VARCHAR(20));
INSERT INTO MONEY VALUES (1.25, 2.5, 'Café');
INSERT INTO MONEY VALUES (10.10, 3, 'Açúcar');
INSERT INTO MONEY VALUES (0, 0, 'Loja 🍕 北京');
GRANT SELECT ON MONEY TO {user};
COMMIT;
"""

# (name, body, servers it applies to, the answer's rows or a test of its status and document)
STATEMENTS = [
    ("money_sums",
     {"sql": "SELECT SUM(V) AS S, SUM(V * Q) AS P, MAX(V) * 2 AS M, MIN(T) AS T FROM MONEY"},
     ("FB3", "FB4"), [{"S": 11.35, "P": 33.425, "M": 20.2, "T": "Açúcar"}]),
    # A UTF8 database's text that Windows-1252 cannot carry, in the answer and in a value.
    ("emoji_and_cjk",
     {"sql": "SELECT T FROM MONEY WHERE T LIKE ?", "params": ["%🍕%"]},
     ("FB3", "FB4"), [{"T": "Loja 🍕 北京"}]),
    # The clock's own values: written as every TIMESTAMP and TIME is (the wall-clock time of the
    # database server's zone on Firebird 3, of the service machine's on Firebird 4).
    ("current_timestamp",
     {"sql": "SELECT CURRENT_TIMESTAMP AS TS, CURRENT_TIME AS TM, "
             "EXTRACT(YEAR FROM CURRENT_TIMESTAMP) AS Y FROM RDB$DATABASE"},
     ("FB3", "FB4"),
     lambda status, answer: status == 200 and len(rows := answer["data"]) == 1 and
     rows[0]["Y"] == time.gmtime().tm_year and
     re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", rows[0]["TS"]) is not None and
     re.fullmatch(r"1899-12-30 \d\d:\d\d:\d\d", rows[0]["TM"]) is not None),
    ("int128_and_wide_numeric",
     {"sql": "SELECT CAST(1 AS INT128) AS I, CAST(12.5 AS NUMERIC(30,2)) AS N, "
             "CAST(-0.25 AS DECIMAL(20,4)) AS D FROM RDB$DATABASE"},
     ("FB4",), [{"I": 1.0, "N": 12.5, "D": -0.25}]),
    ("decfloat",
     {"sql": "SELECT CAST('1.5' AS DECFLOAT(16)) AS A, CAST('0.1' AS DECFLOAT(34)) AS B, "
             "CAST('Infinity' AS DECFLOAT) AS C, CAST('-Infinity' AS DECFLOAT(16)) AS E, "
             "CAST('NaN' AS DECFLOAT) AS F, CAST('9.99E+384' AS DECFLOAT) AS G "
             "FROM RDB$DATABASE"},
     ("FB4",), [{"A": 1.5, "B": 0.1, "C": "Infinity", "E": "-Infinity", "F": "NaN",
                 "G": "Infinity"}]),
    ("zoned_times",
     {"sql": "SELECT CAST('2026-01-05 08:30:00 +00:00' AS TIMESTAMP WITH TIME ZONE) AS TS, "
             "CAST('23:15:00 UTC' AS TIME WITH TIME ZONE) AS TM FROM RDB$DATABASE"},
     ("FB4",), [{"TS": "2026-01-05 05:30:00", "TM": "1899-12-30 20:15:00"}]),
    ("markers_of_newer_types",
     {"sql": "SELECT CAST(? AS INT128) / 1000 AS I, CAST(? AS DECFLOAT(34)) * 2 AS D "
             "FROM RDB$DATABASE", "params": ["123456789012", "2.5"]},
     ("FB4",), [{"I": 123456789.0, "D": 5.0}]),
    # A value the server cannot convert to its marker's newer type is named, through both.
    ("bad_value_of_newer_type",
     {"sql": "SELECT CAST(? AS INT128) AS I FROM RDB$DATABASE", "params": ["doze"]},
     ("FB4",),
     lambda status, answer: status == 500 and answer["error"].startswith("Parameter 1: ")),
]


def run(args, **kwargs):
    return subprocess.run(args, check=True, text=True, capture_output=True, **kwargs)


def isql(port, password, script):
    args = ["isql-fb", "-q", "-user", "SYSDBA", "-password", password]
    result = subprocess.run(args, input=script, text=True, capture_output=True)
    if result.returncode != 0 or "Statement failed" in result.stderr:
        raise SystemExit(f"isql on port {port} failed:\n{result.stdout}{result.stderr}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def post(port, body):
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/", data=json.dumps(body).encode(),
        headers={"Content-Type": "application/json"}, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def wait_for_log(process, log_path, text, limit=30):
    deadline = time.time() + limit
    while time.time() < deadline:
        content = pathlib.Path(log_path).read_text(errors="replace")
        if text in content:
            return content
        if process.poll() is not None:
            break
        time.sleep(0.1)
    raise SystemExit(f"no '{text}' from the service:\n" +
                     pathlib.Path(log_path).read_text(errors="replace"))


def main():
    program = pathlib.Path(sys.argv[1]).resolve()
    if os.geteuid() != 0:
        raise SystemExit("needs root (chroot)")
    failures = []
    # One folder, the same path on this machine and inside the root: the databases, the data
    # roots and the settings live there, and each server sees its own database by the same path.
    inside = tempfile.mkdtemp(prefix="vantiso-matrix-", dir=ROOT / "tmp")
    name = os.path.basename(inside)
    host_folder = pathlib.Path("/tmp") / name
    host_folder.mkdir()
    os.chmod(host_folder, 0o777)
    os.chmod(inside, 0o777)
    processes = []
    try:
        paths = {"FB3": host_folder / "fb3.fdb", "FB4": host_folder / "fb4.fdb"}
        for server, (port, password) in SERVERS.items():
            isql(port, password,
                 f"CREATE DATABASE 'localhost/{port}:{paths[server]}' "
                 f"DEFAULT CHARACTER SET UTF8;\n" + SCHEMA.format(user=USER, password=PASSWORD))
        # Each service checks that a database on this machine has its file; the other side's
        # file is not in its view, so an empty stand-in takes its place there.
        (ROOT / str(paths["FB3"]).lstrip("/")).touch()
        paths["FB4"].touch()
        for folder in (host_folder, pathlib.Path(inside)):
            for server, (port, _) in SERVERS.items():
                database = folder / "ZKR" / f"HOST{server}"
                database.mkdir(parents=True, exist_ok=True)
                (database / "conexao.ini").write_text(
                    f"[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA={port}\nRETAGUARDA={paths[server]}\n")
            settings = folder / "vantiso.ini"
            settings.write_text(f"[BANCO]\nUSUARIO={USER}\nSENHA={PASSWORD}\n"
                                "[SERVICO]\nSOMENTE_LOCAL=1\n")
            os.chmod(settings, 0o600)
        shutil.copy(program, pathlib.Path(inside) / "vantiso-server")

        ways = {}
        commands = (
                ("3.0", [str(program)]),
                ("4.0", ["chroot", str(ROOT), f"/tmp/{name}/vantiso-server"]))
        # --check names the library, each server's version and, for a server that applies it,
        # the session's binding with its time zone.
        for library, command in commands:
            check = subprocess.run(
                command + ["--check", "--config", f"/tmp/{name}/vantiso.ini", "--data-root",
                           f"/tmp/{name}/ZKR"],
                text=True, capture_output=True,
                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "TZ": ZONE})
            print(f"--check with library {library}:\n{check.stdout}")
            for server, version in (("FB3", "Firebird 3.0."), ("FB4", "Firebird 4.0.")):
                line = next((l for l in check.stdout.splitlines() if l.startswith(f"HOST{server} ")),
                            "")
                if version not in line or (server == "FB4" and "fuso -03:00)" not in line):
                    failures.append(f"--check with library {library}, HOST{server}: {line!r}")
        for library, command in commands:
            port = free_port()
            log = host_folder / f"service-{library}.log"
            with open(log, "w") as out:
                process = subprocess.Popen(
                    command + ["--config", f"/tmp/{name}/vantiso.ini", "--data-root",
                               f"/tmp/{name}/ZKR", "--port", str(port)],
                    stdout=out, stderr=subprocess.STDOUT,
                    env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "TZ": ZONE})
            processes.append(process)
            lines = wait_for_log(process, log, "Biblioteca cliente do Firebird")
            match = re.search(r"Biblioteca cliente do Firebird: (.*)", lines)
            print(f"library {library}: {match.group(1)}")
            if f"Firebird {library}" not in match.group(1) and f"V{library}" not in match.group(1):
                failures.append(f"library {library}: the service names {match.group(1)}")
            ways[library] = port

        print()
        print(f"{'statement':28} {'library':8} {'server':7} answer")
        for statement, body, servers, rows in STATEMENTS:
            for library, port in ways.items():
                for server in servers:
                    status, answer = post(port, dict(body, database=f"HOST{server}"))
                    data = answer.get("data") if status == 200 else answer
                    print(f"{statement:28} {library:8} {server:7} {status} "
                          f"{json.dumps(data, ensure_ascii=False)}")
                    if callable(rows):
                        expected = rows(status, answer)
                    else:
                        expected = status == 200 and data == rows
                    if not expected:
                        failures.append(f"{statement} via {library} on {server}: {status} "
                                        f"{json.dumps(answer, ensure_ascii=False)}")
    finally:
        for process in processes:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        for server, (port, password) in SERVERS.items():
            database = (host_folder if server == "FB3" else pathlib.Path("/tmp") / name)
            subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", "-password", password,
                            f"localhost/{port}:{database / (server.lower() + '.fdb')}"],
                           input="DROP DATABASE;\n", text=True, capture_output=True)
        shutil.rmtree(host_folder, ignore_errors=True)
        shutil.rmtree(inside, ignore_errors=True)
    if failures:
        print("\n" + "\n".join(failures))
        raise SystemExit(f"{len(failures)} answers differ")
    print("\nevery way answered the same")


if __name__ == "__main__":
    main()
