#!/usr/bin/env python3
"""The main job in a real browser: Debian's Chromium, headless, driven over its DevTools pipe,
loads examples/portal.html from a tiny static server under several site names and reads rows
through a running vantiso-server (temporary data root, a fixture database on the local Firebird
server, DOMINIO_PERMITIDO=portal.exemplo.test).

    scripts/browser_test.py build/test/app/vantiso-server

Exit code 0 when every scenario passed, 1 when one failed or when Chromium is installed but
does not start; 0 with a SKIP line when Chromium is not installed. Standard library only.
"""
import functools
import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOMAIN = "portal.exemplo.test"
SITES = {"portal": DOMAIN, "subdomain": "app." + DOMAIN, "foreign": "outro.test"}
DATABASE = "HOSTWEB"
BIG = 2**53 + 1  # a BIGINT that a JavaScript number cannot hold


class SkipTest(Exception):
    pass


class Chromium:
    """A headless Chromium with a fresh profile, spoken to over --remote-debugging-pipe (fd 3:
    commands in, fd 4: answers and events out, each message JSON ended by a NUL)."""

    def __init__(self, flags, workdir):
        binary = shutil.which("chromium")
        if not binary:
            raise SkipTest("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=workdir)
        to_child, self._to_child = os.pipe()
        self._from_child, from_child = os.pipe()

        def plumb():  # in the child, before exec
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        args = [binary, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe", *flags,
                "about:blank"]
        self.log_path = os.path.join(workdir, "chromium.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(args, preexec_fn=plumb, pass_fds=(3, 4),
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(to_child)
        os.close(from_child)
        self._serial = 0
        self._answers = {}
        self._done = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            self.version = self.send("Browser.getVersion", timeout=60)["product"]
        except Exception as error:
            self.close()
            # Installed but broken is a failure: skipping would hide it for good.
            with open(self.log_path, errors="replace") as log:
                raise RuntimeError(f"chromium did not start ({error}): {log.read()[-2000:]}")

    def _read(self):
        pending = b""
        with os.fdopen(self._from_child, "rb", buffering=0) as stream:
            while chunk := stream.read(65536):
                pending += chunk
                while b"\0" in pending:
                    message, pending = pending.split(b"\0", 1)
                    answer = json.loads(message)
                    if "id" in answer:
                        with self._done:
                            self._answers[answer["id"]] = answer
                            self._done.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        self._serial += 1
        serial = self._serial
        message = {"id": serial, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_child, json.dumps(message).encode() + b"\0")
        with self._done:
            if not self._done.wait_for(lambda: serial in self._answers, timeout):
                raise TimeoutError(method)
            answer = self._answers.pop(serial)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']['message']}")
        return answer["result"]

    def open(self, url):
        """A new tab showing url, once loaded; returns its session."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"]
        self.send("Page.navigate", {"url": url}, session)
        deadline = time.monotonic() + 30
        while self.evaluate(session, "document.readyState") != "complete":
            if time.monotonic() > deadline:
                raise TimeoutError("page load: " + url)
            time.sleep(0.05)
        return session

    def evaluate(self, session, expression):
        """The value of expression (awaited when it is a promise); a thrown error becomes
        {"thrown": its text}."""
        wrapped = f"(async () => {{ try {{ return await ({expression}); }} " \
                  f"catch (e) {{ return {{thrown: String(e)}}; }} }})()"
        result = self.send("Runtime.evaluate", {"expression": wrapped, "awaitPromise": True,
                                                "returnByValue": True}, session, timeout=60)
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"].get("text", "exception"))
        return result["result"].get("value")

    def close(self):
        try:
            os.close(self._to_child)  # Chromium ends when its pipe closes
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()
            self.process.wait()


def static_server(folder, tls=None):
    """Serves folder on 127.0.0.1 (a free port) from a thread; tls: (certificate, key)."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Firebird:
    """A database on the local Firebird server, made and dropped with isql-fb as SYSDBA."""

    def __init__(self):
        self.user = os.environ.get("VANTISO_FB_USER", "")
        self.password = os.environ.get("VANTISO_FB_PASSWORD", "")
        if not self.password:
            with open("/etc/firebird/3.0/SYSDBA.password") as file:
                values = dict(re.findall(r'^(ISC_\w+)="?([^"\n]*)"?', file.read(), re.M))
            self.user = values.get("ISC_USER", "SYSDBA")
            self.password = values["ISC_PASSWORD"]
        self.user = self.user or "SYSDBA"

    def isql(self, script, database=None):
        args = ["isql-fb", "-q", "-ch", "UTF8", "-user", self.user, "-password", self.password]
        if database:
            args.append("localhost:" + database)
        done = subprocess.run(args, input=script, text=True, capture_output=True, timeout=120)
        if done.returncode != 0 or "Statement failed" in done.stderr:
            raise RuntimeError("isql-fb: " + done.stderr)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


class Scenarios:
    def __init__(self, browser, service, urls):
        self.browser = browser
        self.service = service
        self.urls = urls

    def query(self, session, sql):
        return self.browser.evaluate(session, f"consultar({json.dumps(sql)}, {json.dumps(DATABASE)})")

    def portal_and_subdomain_read_rows(self):
        for site in ("portal", "subdomain"):
            session = self.browser.open(self.urls[site])
            answer = self.query(session, "SELECT ID, DESCRICAO, PRECO, ESTOQUE FROM PRODUTOS "
                                         "ORDER BY ID")
            check(isinstance(answer, dict) and answer.get("success") is True,
                  f"{site}: {answer}")
            check(answer["rowCount"] == 2, f"{site}: rowCount {answer['rowCount']}")
            first, second = answer["data"]
            check(first["DESCRICAO"] == "Café torrado 500 g", f"{site}: {first}")
            check(second["DESCRICAO"] == "Açúcar cristal 1 kg", f"{site}: {second}")
            # Numbers arrive as JavaScript numbers, not text.
            for row in (first, second):
                check(type(row["ID"]) is int and type(row["PRECO"]) in (int, float),
                      f"{site}: types {row}")
            check(abs(first["PRECO"] - 18.9) < 1e-9, f"{site}: PRECO {first['PRECO']}")
            # The service writes a BIGINT exactly; JavaScript's number cannot hold it.
            raw = self.browser.evaluate(session, f"""fetch(SERVICO, {{method: "POST",
                headers: {{"Content-Type": "application/json"}},
                body: JSON.stringify({{sql: "SELECT ESTOQUE FROM PRODUTOS WHERE ID = 2",
                                       database: "{DATABASE}"}})}}).then(r => r.text())""")
            check(f'"ESTOQUE":{BIG}' in raw, f"{site}: raw {raw}")
            check(second["ESTOQUE"] == BIG - 1, f"{site}: parsed {second['ESTOQUE']}")

    def foreign_site_is_refused(self):
        session = self.browser.open(self.urls["foreign"])
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer == {"thrown": "TypeError: Failed to fetch"}, f"foreign: {answer}")
        origin = self.urls["foreign"].split("/portal.html")[0]
        check(self.service.wait_for_log(f"Origem não autorizada: {origin}"),
              "no refusal in the service's log")

    def status_document_by_get(self):
        session = self.browser.open(self.urls["portal"])
        status = self.browser.evaluate(session, "situacao()")
        check(status.get("status") == "running" and status.get("mode") == "READ_ONLY", status)
        check([d["name"] for d in status["databases"]] == [DATABASE], status)

    def local_network_access(self):
        # A page whose address counts as public: over http Chromium refuses the request to
        # localhost before it leaves the browser; over https it needs the loopback-network
        # permission (the user's one-time answer, granted here as an administrator's policy or
        # the user would).
        session = self.browser.open(self.urls["public_http"])
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer == {"thrown": "TypeError: Failed to fetch"}, f"public http: {answer}")
        origin = self.urls["public_http"].split("/portal.html")[0]
        check(origin not in self.service.log(), "the public http page reached the service")

        https_origin = self.urls["public_https"].split("/portal.html")[0]
        session = self.browser.open(self.urls["public_https"])
        check(self.browser.evaluate(session, "permissaoRedeLocal()") != "granted",
              "granted before asked")
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer == {"thrown": "TypeError: Failed to fetch"},
              f"public https without the permission: {answer}")
        self.browser.send("Browser.setPermission", {"permission": {"name": "loopback-network"},
                                                    "setting": "granted",
                                                    "origin": https_origin})
        check(self.browser.evaluate(session, "permissaoRedeLocal()") == "granted",
              "permission state after the grant")
        answer = self.query(session, "SELECT ID FROM PRODUTOS ORDER BY ID")
        check(answer.get("rowCount") == 2, f"public https with the permission: {answer}")


class Service:
    """vantiso-server on a free port, its log kept in a file."""

    def __init__(self, program, data_root, settings, workdir):
        self.log_path = os.path.join(workdir, "service.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [program, "--port", "0", "--data-root", data_root, "--config", settings],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        found = self.wait_for_log("Porta em uso nesta execução: ", timeout=60)
        check(found, "the service did not start: " + self.log())
        self.port = int(re.search(r"Porta em uso nesta execução: (\d+)", self.log()).group(1))

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def wait_for_log(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while text not in self.log():
            if time.monotonic() > deadline or self.process.poll() is not None:
                return text in self.log()
            time.sleep(0.05)
        return True

    def stop(self):
        self.process.terminate()
        code = self.process.wait(timeout=60)
        check(code == 0, f"the service ended with {code}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="vantiso-browser-")
    os.chmod(workdir, 0o777)  # the database server creates the file in here
    database = os.path.join(workdir, "ZKR", DATABASE, "HOST.FDB")
    os.makedirs(os.path.dirname(database))
    for folder in (os.path.join(workdir, "ZKR"), os.path.dirname(database)):
        os.chmod(folder, 0o777)
    firebird = Firebird()
    browser = service = None
    failures = 0
    try:
        firebird.isql(f"""
CREATE DATABASE 'localhost:{database}' DEFAULT CHARACTER SET WIN1252;
CREATE TABLE PRODUTOS (ID INTEGER NOT NULL PRIMARY KEY, DESCRICAO VARCHAR(60),
                       PRECO NUMERIC(15,2), ESTOQUE BIGINT);
INSERT INTO PRODUTOS VALUES (1, 'Café torrado 500 g', 18.90, 120);
INSERT INTO PRODUTOS VALUES (2, 'Açúcar cristal 1 kg', 4.79, {BIG});
COMMIT;
""")
        settings = os.path.join(workdir, "vantiso.ini")
        with open(os.open(settings, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write(f"[SERVICO]\nDOMINIO_PERMITIDO={DOMAIN}\n"
                       f"[BANCO]\nUSUARIO={firebird.user}\nSENHA={firebird.password}\n")
        service = Service(program, os.path.join(workdir, "ZKR"), settings, workdir)

        pages = os.path.join(workdir, "www")
        os.makedirs(pages)
        shutil.copy(os.path.join(ROOT, "examples", "portal.html"), pages)
        key, certificate = os.path.join(workdir, "key.pem"), os.path.join(workdir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=" + DOMAIN, "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        loopback = static_server(pages)
        public_http = static_server(pages)
        public_https = static_server(pages, (certificate, key))
        ports = {name: server.server_address[1] for name, server in
                 (("loopback", loopback), ("http", public_http), ("https", public_https))}
        query = f"/portal.html?servico=http://localhost:{service.port}/"
        urls = {site: f"http://{host}:{ports['loopback']}{query}" for site, host in SITES.items()}
        urls["public_http"] = f"http://{DOMAIN}:{ports['http']}{query}"
        urls["public_https"] = f"https://{DOMAIN}:{ports['https']}{query}"

        rules = ", ".join(f"MAP {host} 127.0.0.1" for host in SITES.values())
        browser = Chromium([
            f"--host-resolver-rules={rules}",
            # Both servers run on 127.0.0.1; these two stand for a portal on the internet.
            f"--ip-address-space-overrides=127.0.0.1:{ports['http']}=public,"
            f"127.0.0.1:{ports['https']}=public",
            "--ignore-certificate-errors",  # the https server's certificate is made up here
        ], workdir)
        print(f"browser: {browser.version}")
        scenarios = Scenarios(browser, service, urls)
        for name in ("portal_and_subdomain_read_rows", "foreign_site_is_refused",
                     "status_document_by_get", "local_network_access"):
            try:
                getattr(scenarios, name)()
                print(f"PASS {name}")
            except Exception:
                failures += 1
                print(f"FAIL {name}\n{traceback.format_exc()}")
        browser.close()
        browser = None
        service.stop()
        service = None
        print(f"{4 - failures} passed, {failures} failed")
    except SkipTest as reason:
        print(f"SKIP browser test: {reason}")
    except Exception:
        failures += 1
        print(f"FAIL set-up\n{traceback.format_exc()}")
    finally:
        if browser:
            browser.close()
        if service:
            service.process.kill()
            service.process.wait()
        try:
            firebird.isql("DROP DATABASE;", database)
        except Exception as error:
            print(f"could not drop the fixture database: {error}")
        if failures:
            print(f"kept for a look: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
