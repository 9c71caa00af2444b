#!/usr/bin/env python3
"""The main job in real browsers: Debian's Chromium, headless, driven over its DevTools pipe, and
Debian's Firefox ESR, headless, driven over Marionette, load examples/portal.html (which reads
through the module docs/vantiso.js) from a tiny static server under several site names and read
rows through a running vantiso-server (temporary data root, a fixture database on the local
Firebird server, DOMINIO_PERMITIDO=portal.exemplo.test); then the module's answers and each kind
of its failures, in both browsers.

    scripts/browser_test.py build/test/app/vantiso-server

Exit code 0 when every scenario passed, 1 when one failed or when a browser is installed but does
not start. A browser that is not installed is skipped with a SKIP line, and so are the scenarios
that need what the running service does not offer yet (statement parameters, the truncation
header), each saying why. Standard library only.
"""
import concurrent.futures
import functools
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOMAIN = "portal.exemplo.test"
SITES = {"portal": DOMAIN, "subdomain": "app." + DOMAIN, "foreign": "outro.test",
         "local": "localhost"}
# Another name for this machine, which the service refuses as a request's Host.
SERVICE_ALIAS = "servico.test"
MAPPED = [DOMAIN, "app." + DOMAIN, "outro.test", SERVICE_ALIAS]
DATABASE = "HOSTWEB"
# A database whose server is down: its port has nothing listening.
DOWN = "HOSTFORA"
BIG = 2**53 + 1  # a BIGINT that a JavaScript number cannot hold
PAGE = "/examples/portal.html"
MODULE = "/docs/vantiso.js"
# Several seconds on the database server (16 million rows counted).
SLOW = "SELECT COUNT(*) AS N FROM RDB$TYPES a, RDB$TYPES b, RDB$TYPES c"
# Over 60,000 rows, past the service's 10,000.
MANY = "SELECT a.RDB$TYPE AS T FROM RDB$TYPES a, RDB$TYPES b"
RATE_LIMIT = 6000
FIREFOX_NETWORK_ERROR = "TypeError: NetworkError when attempting to fetch resource."
# The example page's line about a running service.
SERVICE_LINE = re.compile(rf"versão [0-9.]+; bancos: ({DATABASE}, {DOWN}|{DOWN}, {DATABASE})")


class SkipTest(Exception):
    pass


def installed(program):
    """The program's path; a browser that is not installed is skipped."""
    path = shutil.which(program)
    if not path:
        raise SkipTest(f"{program} is not installed")
    return path


def did_not_start(program, error, log_path):
    """The failure of an installed browser that did not start: skipping would hide it for
    good."""
    with open(log_path, errors="replace") as log:
        return RuntimeError(f"{program} did not start ({error}): {log.read()[-2000:]}")


class Chromium:
    """A headless Chromium with a fresh profile, spoken to over --remote-debugging-pipe (fd 3:
    commands in, fd 4: answers and events out, each message JSON ended by a NUL)."""

    name = "chromium"

    def __init__(self, flags, workdir):
        binary = installed("chromium")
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
            raise did_not_start("chromium", error, self.log_path)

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

    def grant_loopback(self, origin):
        """What the user's "Allow" in the local-network prompt records for origin."""
        self.send("Browser.setPermission", {"permission": {"name": "loopback-network"},
                                            "setting": "granted", "origin": origin})

    def close(self):
        try:
            os.close(self._to_child)  # Chromium ends when its pipe closes
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()
            self.process.wait()


# Run in the browser's own window (Marionette's chrome context): waits up to 10 s for the
# local-network prompt of the selected tab and clicks its "Allow" or "Block" as a user would,
# with "Remember this decision" ticked or not; gives the prompt's text, or null when none came.
ANSWER_PROMPT = """
const [allow, remember, done] = arguments;
(async () => {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const shown = PopupNotifications.getNotification("loopback-network", gBrowser.selectedBrowser);
    const element = PopupNotifications.panel.querySelector("#loopback-network-notification");
    if (shown && element) {
      element.checkbox.checked = remember;
      (allow ? element.button : element.secondaryButton).click();
      return shown.message.replace("<>", shown.options.name ?? "");
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
})().then(done);
"""


class Firefox:
    """A headless Firefox ESR with a fresh profile, spoken to over Marionette's TCP protocol:
    each message is its JSON's length in decimal, a colon and the JSON; a command is
    [0, id, name, parameters], its answer [1, id, error, result]. Marionette has one current
    tab, so evaluate switches to the tab it is given."""

    name = "firefox"

    def __init__(self, prefs, workdir):
        binary = installed("firefox-esr")
        self.profile = tempfile.mkdtemp(prefix="firefox-", dir=workdir)
        port = free_port()
        with open(os.path.join(self.profile, "user.js"), "w") as file:
            for name, value in {**prefs, "marionette.port": port}.items():
                file.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.log_path = os.path.join(workdir, "firefox.log")
        # -remote-allow-system-access lets Marionette run script in the browser's own window,
        # where the local-network prompt is answered.
        args = [binary, "--headless", "--marionette", "-remote-allow-system-access",
                "--profile", self.profile, "-no-remote", "about:blank"]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=log)
        self._socket = None
        self._pending = b""
        self._serial = 0
        try:
            self._socket = self._connect(port)
            self._receive()  # the greeting: {"applicationType": "gecko", ...}
            capabilities = self.send("WebDriver:NewSession",
                                     {"acceptInsecureCerts": True})["capabilities"]
            self.version = "Firefox/" + capabilities["browserVersion"]
            self.send("WebDriver:SetTimeouts", {"script": 60000, "pageLoad": 30000})
            self._current = self.send("WebDriver:GetWindowHandle")["value"]
        except Exception as error:
            self.close()
            raise did_not_start("firefox-esr", error, self.log_path)

    def _connect(self, port):
        deadline = time.monotonic() + 60
        while True:
            try:
                connection = socket.create_connection(("127.0.0.1", port), timeout=5)
                connection.settimeout(90)
                return connection
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise
                time.sleep(0.1)

    def _receive(self):
        while b":" not in self._pending:
            self._pending += self._recv_some()
        length, rest = self._pending.split(b":", 1)
        while len(rest) < int(length):
            rest += self._recv_some()
        self._pending = rest[int(length):]
        return json.loads(rest[:int(length)])

    def _recv_some(self):
        chunk = self._socket.recv(65536)
        if not chunk:
            raise ConnectionError("Marionette closed the connection")
        return chunk

    def send(self, command, params=None):
        self._serial += 1
        message = json.dumps([0, self._serial, command, params or {}]).encode()
        self._socket.sendall(str(len(message)).encode() + b":" + message)
        while True:
            kind, serial, error, result = self._receive()
            if kind == 1 and serial == self._serial:
                break
        if error:
            raise RuntimeError(f"{command}: {error.get('error')}: {error.get('message')}")
        return result

    def _switch(self, tab):
        if tab != self._current:
            self.send("WebDriver:SwitchToWindow", {"handle": tab})
            self._current = tab

    def open(self, url):
        """A new tab showing url, once loaded; returns its handle."""
        tab = self.send("WebDriver:NewWindow", {"type": "tab"})["handle"]
        self._switch(tab)
        self.send("WebDriver:Navigate", {"url": url})
        return tab

    def evaluate(self, tab, expression):
        """The value of expression (awaited when it is a promise) in tab; a thrown error becomes
        {"thrown": its text}."""
        self._switch(tab)
        script = ("const done = arguments[arguments.length - 1];"
                  f"(async () => {{ try {{ return await ({expression}); }} "
                  f"catch (e) {{ return {{thrown: String(e)}}; }} }})().then(done);")
        return self.send("WebDriver:ExecuteAsyncScript", {"script": script, "args": []})["value"]

    def answer_prompt(self, tab, allow, remember=False):
        """Clicks "Allow" or "Block" in tab's local-network prompt; its text, or None when the
        browser showed none."""
        self._switch(tab)
        self.send("Marionette:SetContext", {"value": "chrome"})
        try:
            return self.send("WebDriver:ExecuteAsyncScript",
                             {"script": ANSWER_PROMPT, "args": [allow, remember]})["value"]
        finally:
            self.send("Marionette:SetContext", {"value": "content"})

    def close(self):
        try:
            if self._socket:
                self.send("Marionette:Quit")
                self._socket.close()
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()
            self.process.wait()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def static_server(folder, tls=None):
    """Serves folder on 127.0.0.1 (a free port) from a thread; tls: (certificate, key). A POST
    to /eco is kept in server.bodies and answered as the service answers an empty result cut
    at its row limit."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.bodies = []
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        if self.path != "/eco":
            self.send_error(404)
            return
        self.server.bodies.append(self.rfile.read(int(self.headers["Content-Length"])))
        answer = b'{"success":true,"data":[],"rowCount":0,"database":"ECO","read_only":true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("X-Vantiso-Truncated", "true")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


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


class Service:
    """vantiso-server on a free port, its log kept in a file."""

    def __init__(self, program, data_root, settings, log_path):
        self.log_path = log_path
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [program, "--port", "0", "--data-root", data_root, "--config", settings],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        found = self.wait_for_log("Porta em uso nesta execução: ", timeout=60)
        check(found, "the service did not start: " + self.log())
        self.port = int(re.search(r"Porta em uso nesta execução: (\d+)", self.log()).group(1))
        self.url = f"http://localhost:{self.port}/"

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

    def post(self, body):
        """POSTs body (JSON) as a program would: the status, the headers and the parsed answer."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("POST", "/", json.dumps(body),
                               {"Content-Type": "application/json"})
            response = connection.getresponse()
            return response.status, response.headers, json.loads(response.read())
        finally:
            connection.close()

    def stop(self):
        self.process.terminate()
        code = self.process.wait(timeout=60)
        check(code == 0, f"the service ended with {code}")


class Stage:
    """What the scenarios share: the running service (restarted by those that stop it or use up
    its request limit), the static servers' addresses and what the service offers."""

    def __init__(self, program, workdir, settings, servers):
        self.program = program
        self.workdir = workdir
        self.settings = settings
        self.ports = {name: server.server_address[1] for name, server in servers.items()}
        # What the pages' site POSTed to /eco.
        self.bodies = servers["loopback"].bodies
        self.starts = 0
        self.service = None
        self.start_service()
        self.params = supports_params(self.service)
        self.truncation = supports_truncation(self.service)

    def start_service(self):
        self.starts += 1
        self.service = Service(self.program, os.path.join(self.workdir, "ZKR"), self.settings,
                               os.path.join(self.workdir, f"service-{self.starts}.log"))

    def restart_service(self):
        self.service.stop()
        self.start_service()

    def url(self, site, server="loopback"):
        """The example page of site (a key of SITES) from one of the static servers, pointed at
        the running service."""
        scheme = "https" if server == "https" else "http"
        return f"{scheme}://{SITES[site]}:{self.ports[server]}{PAGE}?servico={self.service.url}"


def supports_params(service):
    status, _, answer = service.post({"sql": "SELECT CAST(? AS INTEGER) AS P FROM RDB$DATABASE",
                                      "database": DATABASE, "params": [7]})
    return status == 200 and answer.get("data") == [{"P": 7}]


def supports_truncation(service):
    status, headers, _ = service.post({"sql": MANY, "database": DATABASE})
    return status == 200 and headers.get("X-Vantiso-Truncated") == "true"


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def origin_of(url):
    return url.split(PAGE)[0]


class Scenarios:
    """The scenarios, each run in every browser; a browser's own rules are in
    local_network_access."""

    def __init__(self, browser, stage):
        self.browser = browser
        self.stage = stage

    @property
    def service(self):
        return self.stage.service

    def module(self, session, call, **options):
        """The module's call (query(sql, options) or status(options)) run in the page, with
        the running service as baseUrl unless options name another: {"ok": what it resolved
        to, "waited": …}, or a VantisoError's fields with "kind". It runs in a module script
        of the page's own, so that it shares the module with the page: Firefox runs Marionette's
        scripts in a sandbox of their own, where an import would load a second copy."""
        options.setdefault("baseUrl", self.service.url)
        source = f"""
            import * as v from "{MODULE}";
            let waited = false;
            const options = {{...{json.dumps(options)}, onWaiting: () => {{ waited = true; }}}};
            let result;
            try {{
              result = {{ok: await v.{call}, waited}};
            }} catch (e) {{
              result = e instanceof v.VantisoError
                ? {{kind: e.kind, status: e.status, code: e.code, errorClass: e.errorClass,
                    reason: e.reason, retryAfterMs: e.retryAfterMs, message: e.message,
                    sqlstate: e.sqlstate, gdsCode: e.gdsCode, waited}}
                : {{thrown: String(e)}};
            }}
            dispatchEvent(new CustomEvent(NAME, {{detail: JSON.stringify(result)}}));"""
        return self.browser.evaluate(session, f"""new Promise((resolve) => {{
            const name = "vantiso-test-" + Math.random().toString(36).slice(2);
            addEventListener(name, (event) => resolve(JSON.parse(event.detail)), {{once: true}});
            const script = document.createElement("script");
            script.type = "module";
            script.onerror = () => resolve({{thrown: "{MODULE} did not load"}});
            script.textContent = `const NAME = "${{name}}";` + {json.dumps(source)};
            document.head.append(script);
          }})""")

    def query(self, session, sql, **options):
        options.setdefault("database", DATABASE)
        return self.module(session, f"query({json.dumps(sql)}, options)", **options)

    def page_query(self, session, sql, database=DATABASE):
        """Submits the example page's form; what the page then shows: the table (header row
        first), the error line and the notice."""
        return self.browser.evaluate(session, f"""(async () => {{
            document.getElementById("banco").value = {json.dumps(database)};
            document.getElementById("sql").value = {json.dumps(sql)};
            document.getElementById("consulta").requestSubmit();
            const shown = () => ({{
              rows: [...document.querySelectorAll("#linhas tr")]
                      .map((tr) => [...tr.cells].map((cell) => cell.textContent)),
              error: document.getElementById("erro").textContent,
              notice: document.getElementById("aviso").textContent,
            }});
            for (const deadline = Date.now() + 20000; Date.now() < deadline;) {{
              const now = shown();
              if (now.rows.length || now.error) return now;
              await new Promise((resolve) => setTimeout(resolve, 50));
            }}
            return shown();
          }})()""")

    def page_status_line(self, session):
        """The example page's line about the service, once its status request has ended."""
        return self.browser.evaluate(session, """(async () => {
            const line = document.getElementById("servico");
            for (const deadline = Date.now() + 20000; Date.now() < deadline;) {
              if (line.textContent !== "?") return line.textContent;
              await new Promise((resolve) => setTimeout(resolve, 50));
            }
            return line.textContent;
          })()""")

    def portal_and_subdomain_read_rows(self):
        for site in ("portal", "subdomain"):
            session = self.browser.open(self.stage.url(site))
            check(SERVICE_LINE.fullmatch(self.page_status_line(session)),
                  f"{site}: status line")
            shown = self.page_query(session, "SELECT ID, DESCRICAO, PRECO, ESTOQUE FROM PRODUTOS "
                                             "ORDER BY ID")
            check(shown["rows"] == [["ID", "DESCRICAO", "PRECO", "ESTOQUE"],
                                    ["1", "Café torrado 500 g", "18.9", "120"],
                                    ["2", "Açúcar cristal 1 kg", "4.79", str(BIG - 1)]]
                  and not shown["error"], f"{site}: the page shows {shown}")

            answer = self.query(session, "SELECT ID, DESCRICAO, PRECO, ESTOQUE FROM PRODUTOS "
                                         "ORDER BY ID")
            check("ok" in answer, f"{site}: {answer}")
            result = answer["ok"]
            check({k: result[k] for k in ("rowCount", "truncated", "database")} ==
                  {"rowCount": 2, "truncated": False, "database": DATABASE}, f"{site}: {result}")
            first, second = result["rows"]
            check(first["DESCRICAO"] == "Café torrado 500 g", f"{site}: {first}")
            check(second["DESCRICAO"] == "Açúcar cristal 1 kg", f"{site}: {second}")
            # Numbers arrive as JavaScript numbers, not text.
            for row in (first, second):
                check(type(row["ID"]) is int and type(row["PRECO"]) in (int, float),
                      f"{site}: types {row}")
            check(abs(first["PRECO"] - 18.9) < 1e-9, f"{site}: PRECO {first['PRECO']}")
            # The service writes a BIGINT exactly; JavaScript's number cannot hold it.
            raw = self.browser.evaluate(session, f"""fetch({json.dumps(self.service.url)}, {{
                method: "POST", headers: {{"Content-Type": "application/json"}},
                body: JSON.stringify({{sql: "SELECT ESTOQUE FROM PRODUTOS WHERE ID = 2",
                                       database: "{DATABASE}"}})}}).then(r => r.text())""")
            check(f'"ESTOQUE":{BIG}' in raw, f"{site}: raw {raw}")
            check(second["ESTOQUE"] == BIG - 1, f"{site}: parsed {second['ESTOQUE']}")

    def foreign_site_is_refused(self):
        url = self.stage.url("foreign")
        session = self.browser.open(url)
        explanation = "Esta página não está autorizada a consultar o Vantiso."
        check(self.page_status_line(session) == explanation, "foreign: status line")
        shown = self.page_query(session, "SELECT ID FROM PRODUTOS")
        check(shown["error"] == explanation and not shown["rows"], f"foreign: {shown}")
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer.get("kind") == "origin", f"foreign: {answer}")
        check(self.service.wait_for_log(f"Origem não autorizada: {origin_of(url)}"),
              "no refusal in the service's log")

    def status_document(self):
        session = self.browser.open(self.stage.url("portal"))
        status = self.module(session, "status(options)").get("ok")
        check(status and status.get("status") == "running" and status.get("mode") == "READ_ONLY",
              status)
        check(sorted(d["name"] for d in status["databases"]) == sorted([DATABASE, DOWN]), status)

    def failures_by_kind(self):
        # On a page that has already had an answer from the service: a time-out there is the
        # service's, not the browser's prompt.
        session = self.browser.open(self.stage.url("portal"))
        self.page_status_line(session)
        alias = f"http://{SERVICE_ALIAS}:{self.service.port}/"
        cases = [
            # name, statement, options, the error's expected fields
            ("a statement that writes", "DELETE FROM PRODUTOS", {},
             {"kind": "command", "status": 403, "code": "FORBIDDEN_COMMAND"}),
            ("a statement that writes", "SELECT CREATED_AT FROM PRODUTOS", {},
             {"kind": "command", "code": "FORBIDDEN_COMMAND",
              "reason": "contém comando proibido: CREATE"}),
            ("a database error", "SELECT NADA FROM PRODUTOS", {},
             {"kind": "sql", "status": 500, "code": "SQL_ERROR", "errorClass": "EIBNativeException",
              "sqlstate": "42S22", "gdsCode": 335544569}),
            ("an unknown database", "SELECT ID FROM PRODUTOS", {"database": "NENHUM"},
             {"kind": "configuration", "status": 500, "code": "UNKNOWN_DATABASE"}),
            ("a database that is down", "SELECT ID FROM PRODUTOS", {"database": DOWN},
             {"kind": "database-unavailable", "status": 500, "code": "DATABASE_UNAVAILABLE"}),
            ("a body over 512 KiB", "SELECT ID FROM PRODUTOS -- " + "x" * (600 * 1024), {},
             {"kind": "too-large", "status": 413, "code": "BODY_TOO_LARGE"}),
            ("a host name the service refuses", "SELECT ID FROM PRODUTOS", {"baseUrl": alias},
             {"kind": "host", "code": "FORBIDDEN_HOST"}),
            ("timeoutMs before the statement ends", SLOW, {"timeoutMs": 1000},
             {"kind": "timeout", "status": None, "waited": False}),
        ]
        for name, sql, options, expected in cases:
            answer = self.query(session, sql, **options)
            check({k: answer.get(k) for k in expected} == expected, f"{name}: {answer}")
        # The browser's abort reached the service, which cancelled the statement.
        check(self.service.wait_for_log(f"Cliente desconectou; consulta cancelada ({DATABASE})"),
              "the timed-out statement was not cancelled")
        # The service's message comes through: the database's own words.
        answer = self.query(session, "SELECT NADA FROM PRODUTOS")
        check("NADA" in answer["message"], f"database message: {answer}")
        # The example page tells a mistake in the statement from a database that is down.
        shown = self.page_query(session, "SELECT NADA FROM PRODUTOS")
        check(shown["error"].startswith("A consulta tem um erro: ") and "NADA" in shown["error"],
              f"a SQL error, the page shows {shown}")
        shown = self.page_query(session, "SELECT ID FROM PRODUTOS", DOWN)
        check(shown["error"] == f"O banco {DOWN} não está disponível agora; tente de novo em "
                               "alguns minutos.", f"a database down, the page shows {shown}")
        status = self.module(session, "status(options)", baseUrl=alias)
        check(status.get("kind") == "host" and status.get("status") == 403, f"status: {status}")

    def bodies_sent_and_header_read(self):
        # Against the static server, which keeps what it receives: a body without params is the
        # one pages always sent. Its answers carry the truncation header, same-origin.
        session = self.browser.open(self.stage.url("portal"))
        bodies = self.stage.bodies
        bodies.clear()
        answer = self.query(session, "SELECT 1 FROM RDB$DATABASE", baseUrl="/eco")
        check(answer.get("ok", {}).get("truncated") is True, f"the header unread: {answer}")
        self.query(session, "SELECT ID FROM PRODUTOS WHERE ID = ? AND DESCRICAO = ?",
                   baseUrl="/eco", params=[2, "Açúcar"])
        # A Date goes as the instant JSON writes; "columns" only when asked for.
        self.module(session, 'query("SELECT ID FROM PRODUTOS WHERE ? > ?", {...options, params: '
                    '[new Date(Date.UTC(2026, 0, 5, 8, 30)), 1]})', baseUrl="/eco",
                    database=DATABASE, columns=True)
        check(bodies == [b'{"sql":"SELECT 1 FROM RDB$DATABASE","database":"HOSTWEB"}',
                         '{"sql":"SELECT ID FROM PRODUTOS WHERE ID = ? AND DESCRICAO = ?",'
                         '"database":"HOSTWEB","params":[2,"Açúcar"]}'.encode(),
                         b'{"sql":"SELECT ID FROM PRODUTOS WHERE ? > ?","database":"HOSTWEB",'
                         b'"params":["2026-01-05T08:30:00.000Z",1],"columns":true}'], bodies)

    def rows_with_params(self):
        if not self.stage.params:
            raise SkipTest("the running service does not bind \"params\" yet")
        session = self.browser.open(self.stage.url("portal"))
        cases = [
            ("an integer", "SELECT DESCRICAO FROM PRODUTOS WHERE ID = ?", [2],
             [{"DESCRICAO": "Açúcar cristal 1 kg"}]),
            ("text with accents", "SELECT ID FROM PRODUTOS WHERE DESCRICAO = ?",
             ["Café torrado 500 g"], [{"ID": 1}]),
            ("two markers", "SELECT ID FROM PRODUTOS WHERE ID >= ? AND ID <= ? ORDER BY ID",
             [1, 2], [{"ID": 1}, {"ID": 2}]),
        ]
        for name, sql, params, rows in cases:
            answer = self.query(session, sql, params=params)
            check(answer.get("ok", {}).get("rows") == rows, f"{name}: {answer}")

    def columns_and_dates(self):
        # The columns as declared, and a Date bound to a DATE marker as the service's local date
        # at that instant (the service runs here, in this process's zone).
        session = self.browser.open(self.stage.url("portal"))
        instant = 1767614400  # 2026-01-05 12:00:00 UTC
        answer = self.module(
            session, 'query("SELECT ID, PRECO, CAST(? AS DATE) AS D FROM PRODUTOS WHERE ID = 1", '
            '{...options, params: [new Date(%d000)]})' % instant, database=DATABASE, columns=True)
        result = answer.get("ok", {})
        day = time.strftime("%Y-%m-%d 00:00:00", time.localtime(instant))
        check(result.get("rows") == [{"ID": 1, "PRECO": 18.9, "D": day}], f"rows: {answer}")
        check(result.get("columns") == [
            {"name": "ID", "type": "INTEGER", "nullable": False},
            {"name": "PRECO", "type": "NUMERIC(15,2)", "nullable": True},
            {"name": "D", "type": "DATE", "nullable": True}], f"columns: {answer}")
        # Without the option: no columns.
        result = self.query(session, "SELECT ID FROM PRODUTOS WHERE ID = 1").get("ok", {})
        check(result.get("columns") is None, f"columns unasked: {result}")

    def truncation_flag(self):
        if not self.stage.truncation:
            raise SkipTest("the running service does not send X-Vantiso-Truncated yet")
        session = self.browser.open(self.stage.url("portal"))
        cases = [
            ("exactly the limit", MANY.replace("SELECT", "SELECT FIRST 10000", 1), False),
            ("past the limit", MANY, True),
        ]
        for name, sql, truncated in cases:
            result = self.query(session, sql).get("ok", {})
            check(result.get("rowCount") == 10000 and result.get("truncated") is truncated,
                  f"{name}: {dict(result, rows='…')}")

    def local_network_access(self):
        if self.browser.name == "chromium":
            self.chromium_local_network_access()
        else:
            self.firefox_local_network_access()

    def chromium_local_network_access(self):
        # A page whose address counts as public: over http Chromium refuses the request to
        # localhost before it leaves the browser; over https it needs the loopback-network
        # permission (the user's one-time answer, granted here as an administrator's policy or
        # the user would).
        url = self.stage.url("portal", "http")
        session = self.browser.open(url)
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer.get("kind") == "unreachable" and answer["reason"] == "permission-denied",
              f"public http: {answer}")
        check(origin_of(url) not in self.service.log(), "the public http page reached the service")

        url = self.stage.url("portal", "https")
        session = self.browser.open(url)
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer.get("kind") == "unreachable" and answer["reason"] == "permission-denied",
              f"public https without the permission: {answer}")
        self.browser.grant_loopback(origin_of(url))
        check(self.permission(session) == "granted", "permission state after the grant")
        answer = self.query(session, "SELECT ID FROM PRODUTOS ORDER BY ID")
        check(answer.get("ok", {}).get("rowCount") == 2,
              f"public https with the permission: {answer}")

    def firefox_local_network_access(self):
        # Firefox asks before a public page, http or https, reaches this machine, and holds the
        # request until the user answers.
        portal = self.stage.url("portal", "http")
        session = self.browser.open(portal)  # the page asks for the status document as it loads
        # onWaiting comes after about a second; the margin keeps it ahead of the time-out.
        answer = self.query(session, "SELECT ID FROM PRODUTOS", timeoutMs=2500)
        check(answer.get("kind") == "permission-pending" and answer["waited"] is True,
              f"public http, unanswered: {answer}")
        check(origin_of(portal) not in self.service.log(), "a held request reached the service")
        text = self.browser.answer_prompt(session, allow=True)
        check(text and "wants to access other apps and services on this device" in text,
              f"the prompt: {text}")
        # The page's held status request went through once the user allowed it.
        check(SERVICE_LINE.fullmatch(self.page_status_line(session)),
              "public http: status line after Allow")
        answer = self.query(session, "SELECT ID FROM PRODUTOS ORDER BY ID")
        check(answer.get("ok", {}).get("rowCount") == 2, f"public http, allowed: {answer}")
        check(self.permission(session) == "granted", "permission after Allow")

        # A sub-domain is another origin: asked again. "Block" fails like a stopped service.
        subdomain = self.stage.url("subdomain", "http")
        session = self.browser.open(subdomain)
        check(self.browser.answer_prompt(session, allow=False), "the sub-domain was not asked")
        answer = self.query(session, "SELECT ID FROM PRODUTOS")
        check(answer.get("kind") == "unreachable" and answer["reason"] == "permission-denied",
              f"sub-domain, blocked: {answer}")
        raw = self.browser.evaluate(session, f"fetch({json.dumps(self.service.url)})")
        check(raw == {"thrown": FIREFOX_NETWORK_ERROR}, f"blocked: {raw}")
        check(origin_of(subdomain) not in self.service.log(),
              "the blocked page reached the service")

        # An answer not remembered holds for its tab: another tab of the origin is asked again.
        # A remembered one holds for the origin, and not for its sub-domains.
        check(self.browser.answer_prompt(self.browser.open(portal), allow=True, remember=True),
              "a new tab was not asked again")
        check(SERVICE_LINE.fullmatch(self.page_status_line(self.browser.open(portal))),
              "the remembered origin was asked again")
        session = self.browser.open(subdomain)
        check(self.browser.answer_prompt(session, allow=True),
              "the sub-domain was not asked after its parent's remembered answer")
        check(SERVICE_LINE.fullmatch(self.page_status_line(session)),
              "sub-domain: status line after Allow")

        # An https page may call http://localhost once allowed.
        session = self.browser.open(self.stage.url("portal", "https"))
        check(self.browser.answer_prompt(session, allow=True), "the https origin was not asked")
        answer = self.query(session, "SELECT ID FROM PRODUTOS ORDER BY ID")
        check(answer.get("ok", {}).get("rowCount") == 2, f"public https, allowed: {answer}")

    def permission(self, session):
        return self.browser.evaluate(
            session, "navigator.permissions.query({name: 'loopback-network'}).then(s => s.state)")

    def service_stopped(self):
        session = self.browser.open(self.stage.url("local"))
        self.page_status_line(session)
        self.service.stop()
        try:
            answer = self.query(session, "SELECT ID FROM PRODUTOS")
            check(answer.get("kind") == "unreachable" and answer["reason"] == "not-running",
                  f"stopped: {answer}")
            shown = self.page_query(session, "SELECT ID FROM PRODUTOS")
            check(shown["error"] == "O Vantiso não respondeu. Ele está em execução neste "
                                    "computador?", f"stopped: the page shows {shown}")
            if self.browser.name == "firefox":
                raw = self.browser.evaluate(session, f"fetch({json.dumps(self.service.url)})")
                check(raw == {"thrown": FIREFOX_NETWORK_ERROR}, f"stopped: {raw}")
        finally:
            self.stage.start_service()

    def rate_limit(self):
        # The limit counts per address: use it up from 127.0.0.1, then ask from the page at
        # that address.
        service = self.service

        def status(_):
            connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
            try:
                connection.request("GET", "/")
                return connection.getresponse().status
            finally:
                connection.close()

        try:
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                codes = list(pool.map(status, range(RATE_LIMIT)))
            check(codes.count(200) == RATE_LIMIT, "the service refused before its limit")
            session = self.browser.open(self.stage.url("portal"))
            answer = self.module(session, "status(options)",
                                 baseUrl=f"http://127.0.0.1:{service.port}/")
            # The wait the service gave in Retry-After: 61 s after the last accepted request,
            # whole seconds.
            check({k: answer.get(k) for k in ("kind", "status", "code")} ==
                  {"kind": "rate-limit", "status": 429, "code": "RATE_LIMIT_EXCEEDED"}
                  and 30000 <= answer.get("retryAfterMs", 0) <= 61000
                  and answer["retryAfterMs"] % 1000 == 0, f"rate limit: {answer}")
        finally:
            self.stage.restart_service()


SCENARIOS = ["portal_and_subdomain_read_rows", "foreign_site_is_refused", "status_document",
             "failures_by_kind", "bodies_sent_and_header_read", "rows_with_params",
             "columns_and_dates", "truncation_flag", "local_network_access", "service_stopped", "rate_limit"]


def run_scenarios(browser, stage, tally):
    print(f"browser: {browser.version}")
    scenarios = Scenarios(browser, stage)
    for name in SCENARIOS:
        started = time.monotonic()
        try:
            getattr(scenarios, name)()
            tally["passed"] += 1
            print(f"PASS {browser.name} {name} ({time.monotonic() - started:.1f} s)")
        except SkipTest as reason:
            tally["skipped"] += 1
            print(f"SKIP {browser.name} {name}: {reason}")
        except Exception:
            tally["failed"] += 1
            print(f"FAIL {browser.name} {name}\n{traceback.format_exc()}")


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
    # The same database through a port nothing listens on: a database server that is down.
    os.makedirs(os.path.join(workdir, "ZKR", DOWN))
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        closed_port = unused.getsockname()[1]
    with open(os.path.join(workdir, "ZKR", DOWN, "conexao.ini"), "w") as file:
        file.write(f"[CONEXAO]\nPORTA={closed_port}\nRETAGUARDA={database}\n")
    firebird = Firebird()
    stage = None
    tally = {"passed": 0, "failed": 0, "skipped": 0}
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

        # The page and the module where the page's import finds it, as in the repository.
        pages = os.path.join(workdir, "www")
        for folder, name in (("examples", "portal.html"), ("docs", "vantiso.js")):
            os.makedirs(os.path.join(pages, folder), exist_ok=True)
            shutil.copy(os.path.join(ROOT, folder, name), os.path.join(pages, folder))
        key, certificate = os.path.join(workdir, "key.pem"), os.path.join(workdir, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=" + DOMAIN, "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        servers = {"loopback": static_server(pages), "http": static_server(pages),
                   "https": static_server(pages, (certificate, key))}
        stage = Stage(program, workdir, settings, servers)
        ports = stage.ports
        if not stage.params:
            print("service: no statement parameters yet (a probe with \"params\" failed)")
        if not stage.truncation:
            print("service: no X-Vantiso-Truncated header yet")

        # Both public servers run on 127.0.0.1; these stand for a portal on the internet.
        public = [f"127.0.0.1:{ports['http']}", f"127.0.0.1:{ports['https']}"]
        browsers = [
            lambda: Chromium([
                "--host-resolver-rules=" + ", ".join(f"MAP {host} 127.0.0.1" for host in MAPPED),
                "--ip-address-space-overrides=" + ",".join(f"{a}=public" for a in public),
                "--ignore-certificate-errors",  # the https server's certificate is made up here
            ], workdir),
            lambda: Firefox({
                "network.dns.localDomains": ",".join(MAPPED),
                "network.lna.address_space.public.override": ",".join(public),
            }, workdir),
        ]
        for start in browsers:
            browser = None
            try:
                browser = start()
                run_scenarios(browser, stage, tally)
            except SkipTest as reason:
                tally["skipped"] += 1
                print(f"SKIP {reason}")
            except Exception:
                tally["failed"] += 1
                print(f"FAIL browser\n{traceback.format_exc()}")
            finally:
                if browser:
                    browser.close()
        stage.service.stop()
        stage.service = None
    except Exception:
        tally["failed"] += 1
        print(f"FAIL set-up\n{traceback.format_exc()}")
    finally:
        if stage and stage.service:
            stage.service.process.kill()
            stage.service.process.wait()
        try:
            firebird.isql("DROP DATABASE;", database)
        except Exception as error:
            print(f"could not drop the fixture database: {error}")
        print(f"{tally['passed']} passed, {tally['failed']} failed, {tally['skipped']} skipped")
        if tally["failed"]:
            print(f"kept for a look: {workdir}")
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    sys.exit(1 if tally["failed"] else 0)


if __name__ == "__main__":
    main()
