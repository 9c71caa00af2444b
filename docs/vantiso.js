// vantiso.js: reads rows through the Vantiso service on the user's machine, for the pages of the
// reports portal. An ES module without dependencies; see docs/portal.md.
//
//   import { query, status, VantisoError } from "./vantiso.js";
//   const { rows, rowCount, truncated, database } = await query(
//     "SELECT ID, DESCRICAO FROM PRODUTOS WHERE ID < ?", { database: "HOST", params: [3] });
//   const { rows: sales, columns } = await query("SELECT DATA, TOTAL FROM VENDAS WHERE DATA >= ?",
//     { params: [new Date(2026, 0, 5)], columns: true });
//
// Every failure rejects with a VantisoError whose `kind` says what happened; its `message` is
// for people (the service's own text when it sent one, otherwise this module's, both pt-BR).

export const DEFAULT_BASE_URL = "http://localhost:8080/";

// The service's answers never pass this many rows; the answer says when a statement had more.
export const MAX_ROWS = 10000;

// After a refusal the service counts an address afresh once it has made no accepted request for
// more than a minute (whole seconds, so up to 61 s; refused requests do not count). The service
// says how long in Retry-After; this is for an answer without it.
const RATE_LIMIT_WAIT_MS = 61000;
// How long a request may go unanswered before onWaiting is told that the browser holds it for
// the user's answer to its local-network prompt.
const WAITING_DELAY_MS = 1000;
// How long the look at a failed request's cause may wait for the service's status document.
const PROBE_MS = 1000;

// The one failure type of this module. `kind` is one of (docs/portal.md says what a page should
// do about each):
//   "origin"             the service refused the page's origin (FORBIDDEN_ORIGIN)
//   "host"               the service refused the host name in baseUrl (FORBIDDEN_HOST)
//   "command"            not a single read-only SELECT (FORBIDDEN_COMMAND); reason: the rule
//   "rate-limit"         too many requests from this machine (RATE_LIMIT_EXCEEDED); retryAfterMs
//   "timeout"            the statement ran out of time (QUERY_TIMEOUT), or timeoutMs ran out
//   "permission-pending" timeoutMs ran out while the browser held the request for the user's
//                        answer to its local-network prompt
//   "sql"                the database refused or failed the statement (SQL_ERROR): its syntax, a
//                        name it does not know, a value it cannot convert; sqlstate, gdsCode
//   "params"             a value of params does not fit its marker (INVALID_PARAMS)
//   "permission"         the database user may not read what the statement reads
//                        (PERMISSION_DENIED)
//   "database-unavailable" the database server cannot be reached or does not serve the database
//                        now (DATABASE_UNAVAILABLE)
//   "configuration"      the service's settings need a person: the database refused its user
//                        or password (DATABASE_LOGIN_FAILED), or no database has the name asked
//                        for (UNKNOWN_DATABASE)
//   "answer-too-large"   the answer passed the service's size limit (ANSWER_TOO_LARGE)
//   "busy"               the service has no room now, or is stopping (SERVICE_BUSY,
//                        SERVICE_STOPPING); the same request may be sent again shortly
//   "internal"           a failure of the service itself (INTERNAL_ERROR)
//   "database"           a 500 of a service too old to send an error_code; errorClass names it
//   "too-large"          the request body passed the service's limit (BODY_TOO_LARGE)
//   "bad-request"        the service could not read the request (BAD_REQUEST, HEADER_TOO_LARGE)
//   "unreachable"        no answer at all; reason: "permission-denied" (the browser's local-network
//                        permission is refused), "not-running" (nothing stands between the page and
//                        the service, so it is not running), "unknown", or "interrupted" (the
//                        answer broke off)
//   "unexpected"         an answer that is not the service's (another program on the port?)
//   "aborted"            the caller's signal aborted the request
export class VantisoError extends Error {
  constructor(kind, message, details = {}) {
    super(message, "cause" in details ? { cause: details.cause } : undefined);
    this.name = "VantisoError";
    this.kind = kind;
    // The answer's HTTP status and "error_code" / "error_class"; null when there was none.
    this.status = details.status ?? null;
    this.code = details.code ?? null;
    this.errorClass = details.errorClass ?? null;
    // What the database server said of a failure it reported ("sqlstate", "gds_code").
    this.sqlstate = details.sqlstate ?? null;
    this.gdsCode = details.gdsCode ?? null;
    // "rate-limit": how long to wait before the next request, in milliseconds.
    this.retryAfterMs = details.retryAfterMs ?? null;
    // "command": the rule that refused the statement; "unreachable": why, as far as the browser
    // tells.
    this.reason = details.reason ?? null;
  }
}

// Runs one SELECT. Options:
//   database   a name from the status document's "databases" (default: the service's, HOST)
//   params     an array of values bound in order to the statement's ? markers (sent only when
//              given, as the body member "params"): strings, numbers, booleans, null, and Date
//              objects, sent as JSON writes them ("2026-01-05T08:30:00.000Z"), which the service
//              binds to a DATE, TIME or TIMESTAMP marker as the desktop's local date and time at
//              that instant; an invalid Date throws a TypeError rather than go as null
//   columns    true: the answer also describes the columns (sent only then, as "columns": true)
//   signal     an AbortSignal that cancels the request (and, on the service, the statement)
//   timeoutMs  ends the request after this long (default: none; the service itself allows a
//              statement 30 s per step and 5 minutes in all)
//   onWaiting  called once when the request has waited about a second because the browser holds
//              it for the user's answer to its local-network prompt
//   baseUrl    the service's address (default http://localhost:8080/)
// Resolves to { rows, rowCount, truncated, database, columns }: the rows as objects keyed by
// column name, their number, whether the statement had more rows than the answer carries
// (MAX_ROWS), the database that ran it, and with the option columns the columns in order, each
// { name, type, nullable }: the key the rows use, the type as the database declares it
// ("NUMERIC(18,4)", "VARCHAR(60)", "TIMESTAMP"…) and whether it may be null; also when no row
// came. Without the option, columns is null.
export async function query(sql, options = {}) {
  if (typeof sql !== "string") throw new TypeError("query: sql must be a string");
  const { database, params, columns } = options;
  if (params !== undefined && !Array.isArray(params)) {
    throw new TypeError("query: params must be an array");
  }
  // Members only when given: a body without params or columns is byte for byte what pages sent
  // before.
  const body = { sql };
  if (database !== undefined) body.database = database;
  if (params !== undefined) body.params = params.map(paramValue);
  if (columns === true) body.columns = true;
  const answer = await request(options, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const { json } = answer;
  if (answer.status !== 200 || json.success !== true || !Array.isArray(json.data)) {
    throw failureOf(answer);
  }
  return {
    rows: json.data,
    rowCount: json.rowCount,
    truncated: answer.truncated,
    database: json.database,
    columns: Array.isArray(json.columns) ? json.columns : null,
  };
}

// A value of params as the body carries it: a Date as the instant JSON writes
// (toISOString, "2026-01-05T08:30:00.000Z"); every other value as it is.
function paramValue(value, index) {
  if (!(value instanceof Date)) return value;
  if (Number.isNaN(value.getTime())) {
    throw new TypeError(`query: params[${index}] is an invalid Date`);
  }
  return value.toISOString();
}

// The status document (GET on the service's root): {"status":"running","version":…,
// "databases":[{"name":…,"connected":…}, …], …}. Takes signal, timeoutMs, onWaiting and baseUrl.
export async function status(options = {}) {
  const answer = await request(options, { method: "GET" });
  if (answer.status !== 200 || typeof answer.json.status !== "string") throw failureOf(answer);
  return answer.json;
}

// Per service origin: whether an answer from the service has reached this page, and the one
// request in flight while none has. Until the first answer, requests go one at a time: while
// Firefox's local-network prompt is open, a second request to the service made the waiting one
// fail (Firefox 153), and a page typically sends its first ones together (status and a query).
const contacts = new Map();

function contactWith(baseUrl) {
  const key = new URL(baseUrl, globalThis.location?.href).origin;
  let contact = contacts.get(key);
  if (!contact) {
    contact = { reached: false, first: null };
    contacts.set(key, contact);
  }
  return contact;
}

// One fetch with the time limit, the caller's signal and the watch on the browser's prompt;
// resolves to the answer's status, its JSON and the truncation header, or rejects with
// a VantisoError when no answer the page may read came back.
async function request(options, init) {
  const baseUrl = options.baseUrl ?? DEFAULT_BASE_URL;
  const { signal, timeoutMs, onWaiting } = options;
  if (signal?.aborted) throw aborted(signal);
  const contact = contactWith(baseUrl);
  const controller = new AbortController();
  const timeout = {};
  const onAbort = () => controller.abort(signal.reason);
  signal?.addEventListener("abort", onAbort, { once: true });
  let settled = false;
  let release = null;
  const timers = [];
  if (timeoutMs !== undefined) {
    timers.push(setTimeout(() => controller.abort(timeout), timeoutMs));
  }
  if (onWaiting) {
    timers.push(setTimeout(async () => {
      if (!settled && (await browserHolds(contact)) && !settled) onWaiting();
    }, WAITING_DELAY_MS));
  }
  try {
    let response;
    try {
      while (!contact.reached && contact.first) await until(contact.first, controller.signal);
      if (!contact.reached) {
        contact.first = new Promise((resolve) => { release = resolve; });
      }
      response = await fetch(baseUrl, { ...init, signal: controller.signal, cache: "no-store" });
    } catch (error) {
      throw await noAnswer(error, controller.signal, timeout, baseUrl, contact);
    }
    contact.reached = true;
    let text;
    try {
      text = await response.text();
    } catch (error) {
      if (controller.signal.aborted) {
        throw await noAnswer(error, controller.signal, timeout, baseUrl, contact);
      }
      throw new VantisoError("unreachable", "A resposta do Vantiso foi interrompida",
        { status: response.status, reason: "interrupted", cause: error });
    }
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    if (json === null || typeof json !== "object") {
      throw new VantisoError("unexpected",
        `Resposta inesperada (HTTP ${response.status}): não veio do Vantiso`,
        { status: response.status });
    }
    return {
      status: response.status,
      json,
      truncated: response.headers.get("X-Vantiso-Truncated") === "true",
      retryAfter: response.headers.get("Retry-After"),
    };
  } finally {
    settled = true;
    timers.forEach(clearTimeout);
    signal?.removeEventListener("abort", onAbort);
    if (release) {
      contact.first = null;
      release();
    }
  }
}

// Resolves when promise settles; rejects with the signal's reason when it aborts first.
function until(promise, signal) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    signal.addEventListener("abort", () => reject(signal.reason), { once: true });
    promise.then(resolve, resolve);
  });
}

// A fetch that ended without an answer the page may read: the caller's abort, the time limit
// (with or without the browser's prompt behind it), a refused origin (the browser hides the
// service's 403 from the page) or a service out of reach.
async function noAnswer(error, ownSignal, timeout, baseUrl, contact) {
  if (ownSignal.aborted && ownSignal.reason === timeout) {
    if (await browserHolds(contact)) {
      return new VantisoError("permission-pending",
        "O navegador aguarda a resposta do usuário ao pedido de acesso a este computador " +
        "(\"acessar outros aplicativos e serviços neste dispositivo\")", { cause: error });
    }
    return new VantisoError("timeout", "O Vantiso não respondeu a tempo", { cause: error });
  }
  if (ownSignal.aborted) return aborted(ownSignal);
  // A no-cors request gets an opaque answer from any server that answers, whatever its CORS
  // headers: if the service answers it, the failed request was refused. The service refuses a
  // host name before it answers a preflight, so the page reads that refusal (with the
  // cross-origin headers of its allowed origin) only on a plain GET.
  if ((await probe(baseUrl, "no-cors")) === "answered") {
    if ((await probe(baseUrl, "cors")) === "refused host") {
      return new VantisoError("host",
        "O Vantiso recusou o nome pelo qual a página o chamou; use localhost",
        { code: "FORBIDDEN_HOST", cause: error });
    }
    return new VantisoError("origin",
      "O Vantiso recusou a origem desta página (DOMINIO_PERMITIDO nas configurações do serviço)",
      { code: "FORBIDDEN_ORIGIN", cause: error });
  }
  const state = servedFromLoopback() ? null : await permissionState();
  if (state === "denied") {
    return new VantisoError("unreachable",
      "O navegador não permite que esta página acesse serviços deste computador; libere o " +
      "acesso nas permissões do site", { reason: "permission-denied", cause: error });
  }
  if (servedFromLoopback() || state === "granted") {
    return new VantisoError("unreachable", "O Vantiso não está em execução neste computador",
      { reason: "not-running", cause: error });
  }
  return new VantisoError("unreachable",
    "O Vantiso não respondeu: ele não está em execução, ou o navegador bloqueou o acesso desta " +
    "página a este computador", { reason: "unknown", cause: error });
}

function aborted(signal) {
  return new VantisoError("aborted", "Consulta cancelada", { cause: signal.reason });
}

// The kind of each "error_code" a failure (500) of the service carries.
const FAILURE_KINDS = {
  SQL_ERROR: "sql",
  INVALID_PARAMS: "params",
  PERMISSION_DENIED: "permission",
  DATABASE_UNAVAILABLE: "database-unavailable",
  DATABASE_LOGIN_FAILED: "configuration",
  UNKNOWN_DATABASE: "configuration",
  ANSWER_TOO_LARGE: "answer-too-large",
  SERVICE_BUSY: "busy",
  SERVICE_STOPPING: "busy",
  INTERNAL_ERROR: "internal",
  CANCELLED: "aborted",
};

// The service's answers that are not the rows, by "error_code", then by status.
function failureOf({ status, json, retryAfter }) {
  const code = json.error_code ?? null;
  const message = typeof json.error === "string" ? json.error : `HTTP ${status}`;
  const details = { status, code };
  if (typeof json.error_class === "string") details.errorClass = json.error_class;
  if (typeof json.sqlstate === "string") details.sqlstate = json.sqlstate;
  if (typeof json.gds_code === "number") details.gdsCode = json.gds_code;
  switch (code) {
    case "FORBIDDEN_ORIGIN":
      return new VantisoError("origin", message, details);
    case "FORBIDDEN_HOST":
      return new VantisoError("host", message, details);
    case "FORBIDDEN_COMMAND":
      return new VantisoError("command", message,
        { ...details, reason: typeof json.reason === "string" ? json.reason : null });
    case "RATE_LIMIT_EXCEEDED": {
      const seconds = Number.parseInt(retryAfter ?? "", 10);
      return new VantisoError("rate-limit", message, {
        ...details,
        retryAfterMs: Number.isFinite(seconds) && seconds >= 0 ? seconds * 1000 : RATE_LIMIT_WAIT_MS,
      });
    }
    case "QUERY_TIMEOUT":
      return new VantisoError("timeout", message, details);
    case "BODY_TOO_LARGE":
      return new VantisoError("too-large", message, details);
    case "BAD_REQUEST":
    case "HEADER_TOO_LARGE":
      return new VantisoError("bad-request", message, details);
  }
  if (status === 500 && json.success === false && code in FAILURE_KINDS) {
    return new VantisoError(FAILURE_KINDS[code], message, details);
  }
  if (status === 500 && json.success === false && "error_class" in json) {
    return new VantisoError("database", message, { ...details, errorClass: json.error_class });
  }
  return new VantisoError("unexpected", `Resposta inesperada do serviço (HTTP ${status})`, details);
}

// Whether the browser seems to hold requests to the service for the user's answer to its
// prompt: nothing from the service has reached the page yet and the local-network permission
// is still to be asked. No request can tell: in Firefox a second request while the prompt is open
// fails the one waiting.
async function browserHolds(contact) {
  return !contact.reached && !servedFromLoopback() && (await permissionState()) === "prompt";
}

// A GET of the status document, limited to PROBE_MS: "answered" (no-cors: by anything listening
// there), "refused host" (cors: the service's FORBIDDEN_HOST), "failed" (no answer the page may
// read) or "held" (still waiting when the limit ran out: the browser asks the user again).
async function probe(baseUrl, mode) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_MS);
  try {
    const response = await fetch(baseUrl, { mode, cache: "no-store", signal: controller.signal });
    if (mode === "no-cors") return "answered";
    const json = await response.json();
    return json?.error_code === "FORBIDDEN_HOST" ? "refused host" : "answered";
  } catch {
    return controller.signal.aborted ? "held" : "failed";
  } finally {
    clearTimeout(timer);
  }
}

// The page's local-network permission as the browser reports it ("granted", "denied",
// "prompt"), or null when the browser knows no such permission. Current Chromium and Firefox
// call it "loopback-network", earlier Chromium "local-network-access"; a name the browser does
// not know throws.
async function permissionState() {
  if (!globalThis.navigator?.permissions) return null;
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      return (await navigator.permissions.query({ name })).state;
    } catch {
      // not this browser's name
    }
  }
  return null;
}

// Pages served from this machine's own names are never gated, whatever the permission reads
// (headless Chromium reports "denied" there).
function servedFromLoopback() {
  const host = globalThis.location?.hostname ?? "";
  return host === "localhost" || host.endsWith(".localhost") || host === "[::1]" ||
    /^127\.\d+\.\d+\.\d+$/.test(host);
}
