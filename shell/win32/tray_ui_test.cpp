// Drives the real vantiso.exe through window messages, the way a user's clicks and keys reach it,
// in one scenario: start-up in the tray, the counters after real requests, the restart, the portal
// button, the log password (wrong, then right), the tray's double click and menu, the close box, a
// second start, the auto-start shortcut and "Sair". Before it, the log view's own checks against
// a real EDIT control in this process. Every wait has its own limit. Prints one "ok"/"FAIL" line
// per check and a closing count; exit code 1 when a check failed.
//   tray_ui_test.exe <vantiso.exe> <work folder>           the scenario
//   tray_ui_test.exe --snapshot <vantiso.exe> <work folder> <rect file> <done file>
//       leaves the window restored with its log, writes its rectangle "x y width height" to the
//       rect file and waits for the done file before "Sair" (scripts/window-snapshot-windows.sh)
//   tray_ui_test.exe --dpi <vantiso.exe> <work folder> <dpi>
//       the restored window's places at a density other than 96 dpi (set by the caller), then
//       the end of the session
// Needs a desktop (Wine's virtual desktop under Xvfb: scripts/windows-ui-test.sh) and port 8080.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come before windows.h.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/windows_handle.h"
#include "platform/os/windows_text.h"
#include "shell/log_feed.h"
#include "shell/password_hash.h"
#include "shell/win32/edit_log_view.h"
#include "shell/win32/window_ids.h"
#include "shell/window_model.h"

namespace {

using namespace std::chrono_literals;
using vantiso::TWindowsHandle;
using vantiso::Utf8FromWide;
using vantiso::WideFromUtf8;
namespace ids = vantiso::win32;
namespace janela = vantiso::janela;

// Wine hides a window and removes a tray icon in about 2 s each; 5 s leaves room for both.
constexpr auto kPasso = 5s;
// The first program on a fresh Wine server also starts Wine's own services.
constexpr auto kPartida = 30s;
constexpr const char* kSenha = "segredo-123";
constexpr const char* kPortal = "http://portal.exemplo.test/";
constexpr const char* kDominio = "portal.exemplo.test";
const std::string kContadoresIniciais = "Bancos: 1   |   Requisições: 0   |   Bloqueadas: 0";

int gPassed = 0;
int gFailed = 0;

void Check(const std::string& AName, bool AOk, const std::string& ADetail = "") {
  if (AOk) {
    ++gPassed;
    std::printf("ok    %s\n", AName.c_str());
  } else {
    ++gFailed;
    std::printf("FAIL  %s%s%s\n", AName.c_str(), ADetail.empty() ? "" : ": ", ADetail.c_str());
  }
  std::fflush(stdout);
}

bool WaitFor(const std::function<bool()>& ACondition, std::chrono::milliseconds ALimit = kPasso) {
  const auto end = std::chrono::steady_clock::now() + ALimit;
  while (true) {
    if (ACondition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// ---- the program under test

struct TProcesso {
  std::unique_ptr<TWindowsHandle> Process;
  DWORD Id = 0;

  bool Running() const { return WaitForSingleObject(Process->Get(), 0) == WAIT_TIMEOUT; }
  bool Ended(std::chrono::milliseconds ALimit) const {
    return WaitForSingleObject(Process->Get(), static_cast<DWORD>(ALimit.count())) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(Process->Get(), &code);
    return code;
  }
};

TProcesso Start(const std::wstring& AProgram) {
  std::wstring commandLine = L"\"" + AProgram + L"\"";
  const std::wstring folder = std::filesystem::path(AProgram).parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  TProcesso process;
  if (!CreateProcessW(AProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    return process;
  }
  CloseHandle(info.hThread);
  process.Process = std::make_unique<TWindowsHandle>(info.hProcess);
  process.Id = info.dwProcessId;
  return process;
}

DWORD OwnerOf(HWND AWindow) {
  DWORD process = 0;
  GetWindowThreadProcessId(AWindow, &process);
  return process;
}

// The first top-level window of AClass (and ATitle, when given) that belongs to AProcess.
HWND FindTopLevel(DWORD AProcess, const wchar_t* AClass, const wchar_t* ATitle = nullptr) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, AClass, ATitle)) != nullptr) {
    if (OwnerOf(window) == AProcess) return window;
  }
  return nullptr;
}

std::string Text(HWND AWindow) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(AWindow, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return "<no answer>";
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(AWindow, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return Utf8FromWide(text);
}

void SetText(HWND AWindow, const std::string& AText) {
  const std::wstring text = WideFromUtf8(AText);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(AWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

SIZE ClientSize(HWND AWindow) {
  RECT rect{};
  GetClientRect(AWindow, &rect);
  return SIZE{rect.right, rect.bottom};
}

// The text of every Static control of a message box (its message).
std::string BoxText(HWND ABox) {
  std::string text;
  HWND child = nullptr;
  while ((child = FindWindowExW(ABox, child, L"Static", nullptr)) != nullptr) {
    const std::string part = Text(child);
    if (!part.empty()) text += part;
  }
  return text;
}

// Opens the tray menu as a right click on the icon does and chooses an item with the keyboard:
// ADowns presses of the down arrow from no selection (separators are skipped), then Enter.
bool ChooseTrayItem(HWND AWindow, DWORD AProcess, int ADowns) {
  PostMessageW(AWindow, ids::kMsgTrayIcon, ids::kIdTrayIcon, WM_RBUTTONUP);
  HWND menu = nullptr;
  if (!WaitFor([&] {
        menu = FindTopLevel(AProcess, L"#32768");
        return menu != nullptr && IsWindowVisible(menu);
      })) {
    return false;
  }
  for (int i = 0; i < ADowns; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  return WaitFor([&] { return !IsWindow(menu) || !IsWindowVisible(menu); });
}
// Down presses from no selection to each item.
constexpr int kAbrir = 1;
constexpr int kVerLogs = 4;
constexpr int kSair = 5;

// The dialog as laid out at 96 dpi: its client area, the places of its controls, the field that
// shows "*" for every character and has the focus.
void CheckPasswordDialog(HWND ADialog) {
  const SIZE client = ClientSize(ADialog);
  Check("password dialog: client 285 x 115", client.cx == 285 && client.cy == 115,
        std::to_string(client.cx) + " x " + std::to_string(client.cy));
  struct TCase {
    const char* Name;
    int Id, X, Y, Width;
    std::string Text;
  };
  const TCase cases[] = {
      {"label", ids::kIdRotuloSenha, 20, 20, -1, janela::kDigiteSenha},
      {"field", ids::kIdSenha, 20, 42, 245, ""},
      {"OK", IDOK, 70, 76, 75, janela::kOk},
      {"Cancelar", IDCANCEL, 155, 76, 75, janela::kCancelar},
  };
  for (const TCase& c : cases) {
    HWND control = GetDlgItem(ADialog, c.Id);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, ADialog, reinterpret_cast<POINT*>(&r), 2);
    Check(std::string("password dialog: ") + c.Name,
          control != nullptr && r.left == c.X && r.top == c.Y &&
              (c.Width < 0 || r.right - r.left == c.Width) && Text(control) == c.Text,
          std::to_string(r.left) + "," + std::to_string(r.top) + " w" +
              std::to_string(r.right - r.left) + " '" + Text(control) + "'");
  }
  RECT area{}, placed{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(ADialog, &placed);
  const auto off = [](LONG AOuterFrom, LONG AOuterTo, LONG AFrom, LONG ATo) {
    return std::abs((AFrom - AOuterFrom) - (AOuterTo - ATo));
  };
  Check("password dialog: centred on the screen",
        off(area.left, area.right, placed.left, placed.right) <= 1 &&
            off(area.top, area.bottom, placed.top, placed.bottom) <= 1);
  HWND field = GetDlgItem(ADialog, ids::kIdSenha);
  Check("password dialog: the field shows '*'",
        (GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0 &&
            SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0) == L'*');
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  const bool focused = WaitFor([&] {
    return GetGUIThreadInfo(GetWindowThreadProcessId(ADialog, nullptr), &gui) &&
           gui.hwndFocus == field;
  });
  wchar_t focusClass[64] = L"", activeText[64] = L"";
  GetClassNameW(gui.hwndFocus, focusClass, 64);
  GetWindowTextW(gui.hwndActive, activeText, 64);
  Check("password dialog: the field has the focus", focused,
        "focus " + Utf8FromWide(focusClass) + " id " + std::to_string(GetDlgCtrlID(gui.hwndFocus)) +
            ", active '" + Utf8FromWide(activeText) + "', flags " + std::to_string(gui.flags));
  Check("password dialog: OK is the default button",
        (GetWindowLongPtrW(GetDlgItem(ADialog, IDOK), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON);
}

// Types APassword into the password dialog and presses OK; AFirst checks its layout first.
bool EnterPassword(DWORD AProcess, const std::string& APassword, bool AFirst = false) {
  HWND dialog = nullptr;
  const std::wstring caption = WideFromUtf8(janela::kDialogoSenha);
  if (!WaitFor([&] {
        dialog = FindTopLevel(AProcess, L"#32770", caption.c_str());
        return dialog != nullptr && IsWindowVisible(dialog);
      })) {
    return false;
  }
  if (AFirst) CheckPasswordDialog(dialog);
  SetText(GetDlgItem(dialog, ids::kIdSenha), APassword);
  PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  return WaitFor([&] { return !IsWindow(dialog); });
}

// A message box of AProcess with the caption "Vantiso": its text; it is then dismissed with OK.
std::optional<std::string> TakeBox(DWORD AProcess) {
  HWND box = nullptr;
  const std::wstring caption = WideFromUtf8(janela::kTitulo);
  if (!WaitFor([&] {
        box = FindTopLevel(AProcess, L"#32770", caption.c_str());
        return box != nullptr && IsWindowVisible(box);
      })) {
    return std::nullopt;
  }
  std::string text = BoxText(box);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  WaitFor([&] { return !IsWindow(box); });
  return text;
}

// ---- the machine around it

// An HTTP request to the service on port 8080; the answer's status line, or empty.
// An environment variable as UTF-8; empty when unset.
std::string Environment(const wchar_t* AName) {
  std::wstring value(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(AName, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return {};
  value.resize(length);
  return Utf8FromWide(value);
}

// The whole answer to ARequest sent to port 8080: status line, headers and body.
std::string Exchange(const std::string& ARequest) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "";
  DWORD limit = 5000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    send(s, ARequest.data(), static_cast<int>(ARequest.size()), 0);
    char buffer[4096];
    int got = 0;
    while ((got = recv(s, buffer, sizeof(buffer), 0)) > 0) answer.append(buffer, got);
  }
  closesocket(s);
  return answer;
}

// The status line of the answer to ARequest.
std::string Request(const std::string& ARequest) {
  const std::string answer = Exchange(ARequest);
  return answer.substr(0, answer.find("\r\n"));
}

bool PortFree() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool refused =
      connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0;
  closesocket(s);
  return refused;
}

std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the http: protocol's "open" at the stand-in browser (stand_in_browser.exe, beside this
// program) for the scenario, and puts the old command back afterwards.
class TStandInBrowser {
 public:
  explicit TStandInBrowser(const std::wstring& AStandIn) {
    std::wstring old(1024, L'\0');
    DWORD size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CLASSES_ROOT, kKey, nullptr, RRF_RT_REG_SZ, nullptr, old.data(), &size) ==
        ERROR_SUCCESS) {
      old.resize(size / sizeof(wchar_t) - 1);
      FOld = old;
    }
    Set(L"\"" + AStandIn + L"\" \"%1\"");
  }
  ~TStandInBrowser() {
    if (FOld) Set(*FOld);
  }
  TStandInBrowser(const TStandInBrowser&) = delete;
  TStandInBrowser& operator=(const TStandInBrowser&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"http\\shell\\open\\command";
  static void Set(const std::wstring& ACommand) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, kKey, nullptr, REG_SZ, ACommand.c_str(),
                    static_cast<DWORD>((ACommand.size() + 1) * sizeof(wchar_t)));
  }
  std::optional<std::wstring> FOld;
};

template <typename T>
class TComPtr {
 public:
  ~TComPtr() {
    if (FPointer != nullptr) FPointer->Release();
  }
  T* operator->() const { return FPointer; }
  T** Put() { return &FPointer; }
  T* Get() const { return FPointer; }

 private:
  T* FPointer = nullptr;
};

struct TAtalho {
  std::string Target, Folder, Description;
};

std::optional<TAtalho> ReadShortcut(const std::filesystem::path& APath) {
  TComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.Put())))) {
    return std::nullopt;
  }
  TComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put()))) ||
      FAILED(file->Load(APath.wstring().c_str(), STGM_READ))) {
    return std::nullopt;
  }
  wchar_t text[MAX_PATH * 2] = {};
  TAtalho atalho;
  if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) {
    atalho.Target = Utf8FromWide(text);
  }
  if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2))) atalho.Folder = Utf8FromWide(text);
  if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2))) {
    atalho.Description = Utf8FromWide(text);
  }
  return atalho;
}

std::string Lower(std::string AText) {
  for (char& c : AText) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return AText;
}

bool Contains(const std::string& AText, const std::string& APart) {
  return AText.find(APart) != std::string::npos;
}

int Occurrences(const std::string& AText, const std::string& APart) {
  int count = 0;
  for (auto at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) {
    ++count;
  }
  return count;
}

// ---- the log view over a real EDIT control, in this process

std::string EditText(HWND AEdit) {
  const int length = GetWindowTextLengthW(AEdit);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(AEdit, text.data(), length + 1)));
  return Utf8FromWide(text);
}

std::string Numbered(int AFirst, int ALast) {
  std::string text;
  for (int i = AFirst; i <= ALast; ++i) {
    if (i > AFirst) text += "\r\n";
    text += "linha " + std::to_string(i) + std::string(90, '.');
  }
  return text;
}

void LogViewChecks() {
  // A hidden parent, as the main window is while the program sits in the tray.
  HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 640, 348, nullptr, nullptr,
                                nullptr, nullptr);
  HWND edit = CreateWindowExW(
      0, L"EDIT", L"",
      WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 0, 0,
      640, 348, parent, nullptr, nullptr, nullptr);
  vantiso::win32::TEditLogView view;
  view.Attach(edit);

  Check("log view: empty EDIT counts 0 lines", view.LineCount() == 0);
  view.AppendLines("a\nb");
  view.AppendLines("c");
  Check("log view: lines appended with CRLF between them",
        EditText(edit) == "a\r\nb\r\nc" && view.LineCount() == 3, EditText(edit));
  view.DeleteFirstLines(2);
  Check("log view: first lines deleted", EditText(edit) == "c" && view.LineCount() == 1,
        EditText(edit));
  view.DeleteFirstLines(1);
  Check("log view: deleting every line empties it", view.LineCount() == 0);
  Check("log view: hidden control", !view.IsVisible());

  // Through the flush: 501 queued lines of about 100 characters (50,000 characters, past an
  // EDIT's default limit of 32K) show as the newest 500; three more push out the three oldest.
  vantiso::TLogPendente pending;
  for (int i = 1; i <= 501; ++i) pending.Append(Numbered(i, i));
  vantiso::DescarregarLog(&pending, view);
  Check("log view: a batch of 501 shows its newest 500, past 32K characters",
        view.LineCount() == vantiso::kMaxViewLines && EditText(edit) == Numbered(2, 501),
        std::to_string(view.LineCount()) + " lines");
  for (int i = 502; i <= 504; ++i) pending.Append(Numbered(i, i));
  vantiso::DescarregarLog(&pending, view);
  Check("log view: a full view drops its oldest lines",
        view.LineCount() == vantiso::kMaxViewLines && EditText(edit) == Numbered(5, 504),
        std::to_string(view.LineCount()) + " lines");
  pending.Append("um\r\ndois");
  vantiso::DescarregarLog(&pending, view);
  Check("log view: an embedded line break makes two lines, both counted",
        view.LineCount() == vantiso::kMaxViewLines &&
            EditText(edit).ends_with(Numbered(504, 504) + "\r\num\r\ndois") &&
            EditText(edit).starts_with(Numbered(7, 7)));
  DestroyWindow(parent);
}

// ---- the scenario

struct TSnapshot {
  std::filesystem::path RectFile, DoneFile;
};

int Scenario(const std::wstring& AProgram, const std::filesystem::path& AWork,
             const std::optional<TSnapshot>& ASnapshot) {
  // A fresh APPDATA for the settings and the Startup folder; the data root with one database.
  const std::filesystem::path appData = AWork / "AppData";
  std::filesystem::create_directories(appData / "Vantiso");
  // The database: a real one on a Firebird server when the run names it (VANTISO_UI_DATABASE, the
  // server's path of a database holding PRODUTOS, with VANTISO_UI_DB_USER and
  // VANTISO_UI_DB_PASSWORD), otherwise an empty HOST.FDB that is only catalogued.
  const std::string database = Environment(L"VANTISO_UI_DATABASE");
  {
    std::ofstream ini(appData / "Vantiso" / "vantiso.ini", std::ios::binary);
    ini << "[SERVICO]\r\nENDERECO_PORTAL=" << kPortal << "\r\nSOMENTE_LOCAL=1\r\n"
        << "DOMINIO_PERMITIDO=" << kDominio << "\r\n"
        << "[LOGS]\r\nSENHA_HASH=" << vantiso::HashPassword(kSenha, 1000) << "\r\n";
    if (!database.empty()) {
      ini << "[BANCO]\r\nUSUARIO=" << Environment(L"VANTISO_UI_DB_USER")
          << "\r\nSENHA=" << Environment(L"VANTISO_UI_DB_PASSWORD") << "\r\n";
    }
  }
  SetEnvironmentVariableW(L"APPDATA", appData.wstring().c_str());
  const std::filesystem::path dataRoot = L"C:\\ZKR";
  std::error_code ignored;
  std::filesystem::remove_all(dataRoot, ignored);
  std::filesystem::create_directories(dataRoot / "HOSTTEST");
  if (database.empty()) {
    std::ofstream(dataRoot / "HOSTTEST" / "HOST.FDB").close();
  } else {
    std::ofstream(dataRoot / "HOSTTEST" / "conexao.ini", std::ios::binary)
        << "[CONEXAO]\r\nIP_SERVIDOR=127.0.0.1\r\nPORTA=3050\r\nRETAGUARDA=" << database << "\r\n";
  }
  const std::filesystem::path browserFile = AWork / "browser.txt";
  SetEnvironmentVariableW(L"VANTISO_UI_BROWSER_FILE", browserFile.wstring().c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  TStandInBrowser browser(
      (std::filesystem::path(self).parent_path() / "stand_in_browser.exe").wstring());
  // Every user profile has its Startup folder; the program writes into it, never creates it.
  const std::filesystem::path startup =
      appData / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
  std::filesystem::create_directories(startup);
  const std::filesystem::path shortcut = startup / "Vantiso.lnk";

  const auto started = std::chrono::steady_clock::now();
  TProcesso first = Start(AProgram);
  if (!first.Process) {
    Check("vantiso.exe starts", false, "CreateProcess failed");
    return 1;
  }
  HWND window = nullptr;
  Check("the main window exists", WaitFor(
                                      [&] {
                                        window = FindTopLevel(first.Id, ids::kClasseJanela);
                                        return window != nullptr;
                                      },
                                      kPartida));
  if (window == nullptr) {
    TerminateProcess(first.Process->Get(), 1);
    return 1;
  }
  const auto label = [&](int AId) { return Text(GetDlgItem(window, AId)); };
  const auto labelBecomes = [&](int AId, const std::string& AText) {
    return WaitFor([&] { return label(AId) == AText; });
  };
  const std::string online = "Online - porta 8080";

  // Start-up: in the tray, the status filled in before the window ever showed.
  Check("caption", Text(window) == janela::LegendaJanela(), Text(window));
  Check("starts in the tray (window hidden)", WaitFor([&] { return !IsWindowVisible(window); }));
  Check("LabelStatus online", labelBecomes(ids::kIdLabelStatus, online),
        label(ids::kIdLabelStatus));
  Check("counters line at start", labelBecomes(ids::kIdLabelDetalhe, kContadoresIniciais),
        label(ids::kIdLabelDetalhe));
  // The first run writes the shortcut and opens the portal once the service is up.
  Check("first run opens the portal",
        WaitFor([&] { return Contains(ReadFile(browserFile), kPortal); }, 10s),
        ReadFile(browserFile));
  const std::optional<TAtalho> atalho = ReadShortcut(shortcut);
  Check("Startup shortcut written", atalho.has_value(), shortcut.string());
  if (atalho) {
    const std::string program = Utf8FromWide(AProgram);
    Check("shortcut's target is the program", Lower(atalho->Target) == Lower(program),
          atalho->Target);
    const std::string folder = Utf8FromWide(std::filesystem::path(AProgram).parent_path());
    Check("shortcut's working folder", Lower(atalho->Folder).starts_with(Lower(folder)),
          atalho->Folder);
    Check("shortcut's description", atalho->Description == "Vantiso", atalho->Description);
  }

  // Real requests: three answered, one from a foreign page refused.
  for (int i = 0; i < 3; ++i) {
    Request("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
  }
  const std::string refused = Request(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: https://outro.test\r\n"
      "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  Check("a foreign page is refused", Contains(refused, " 403"), refused);
  int answered = 4;
  if (!database.empty()) {
    // The portal's page asks for rows: the service reads them through fbclient.dll.
    const std::string body =
        "{\"sql\":\"SELECT ID, NOME FROM PRODUTOS ORDER BY ID\",\"database\":\"HOSTTEST\"}";
    const std::string rows = Exchange(
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://" + std::string(kDominio) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body);
    Check("a query is answered with the database's rows",
          rows.starts_with("HTTP/1.1 200") &&
              Contains(rows,
                       "\r\n\r\n{\"success\":true,\"data\":[{\"ID\":1,\"NOME\":\"Café\"},"
                       "{\"ID\":2,\"NOME\":\"Pão de queijo\"},"
                       "{\"ID\":3,\"NOME\":\"Açúcar\"}],\"rowCount\":3,"),
          rows.substr(0, 600));
    ++answered;
  }
  Check("counters after requests",
        labelBecomes(ids::kIdLabelDetalhe, "Bancos: 1   |   Requisições: " +
                                               std::to_string(answered) + "   |   Bloqueadas: 1"),
        label(ids::kIdLabelDetalhe));

  // The tray icon's double click restores the window without the log.
  PostMessageW(window, ids::kMsgTrayIcon, ids::kIdTrayIcon, WM_LBUTTONDBLCLK);
  Check("double click restores", WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  const SIZE restored = ClientSize(window);
  Check("client area 640 x 112 without the log",
        restored.cx == janela::kLargura && restored.cy == janela::kAlturaPaineis,
        std::to_string(restored.cx) + " x " + std::to_string(restored.cy));

  // Restart from the button: a new service object, so the counters start afresh.
  PostMessageW(GetDlgItem(window, ids::kIdBtnReiniciar), BM_CLICK, 0, 0);
  Check("restart: online again with fresh counters",
        WaitFor(
            [&] {
              return label(ids::kIdLabelStatus) == online &&
                     label(ids::kIdLabelDetalhe) == kContadoresIniciais;
            },
            10s),
        label(ids::kIdLabelStatus) + " / " + label(ids::kIdLabelDetalhe));
  Check("restart: the service answers again", WaitFor([] {
          return Contains(
              Request("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n"),
              " 200");
        }));

  // The portal button hands the address to the default browser.
  std::filesystem::remove(browserFile, ignored);
  PostMessageW(GetDlgItem(window, ids::kIdBtnAbrirSite), BM_CLICK, 0, 0);
  Check("portal button opens the portal",
        WaitFor([&] { return Contains(ReadFile(browserFile), kPortal); }, 10s));

  // Enough lines that the log view cannot show them all at once.
  for (int i = 0; i < 30; ++i) {
    Request("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
  }

  // The log view: a wrong password is refused with a message, the right one unlocks it.
  Check("tray menu: Ver logs... (wrong password)",
        ChooseTrayItem(window, first.Id, kVerLogs) && EnterPassword(first.Id, "errada", true));
  const std::optional<std::string> wrong = TakeBox(first.Id);
  Check("wrong password: message box", wrong && *wrong == janela::kSenhaIncorreta,
        wrong.value_or("<none>"));
  Check("wrong password: log stays locked",
        ClientSize(window).cy == janela::kAlturaPaineis &&
            !IsWindowVisible(GetDlgItem(window, ids::kIdMemoLog)));
  Check("tray menu: Ver logs... (right password)",
        ChooseTrayItem(window, first.Id, kVerLogs) && EnterPassword(first.Id, kSenha));
  HWND memo = GetDlgItem(window, ids::kIdMemoLog);
  Check("right password: log view shown, client 640 x 460", WaitFor([&] {
          return IsWindowVisible(memo) && ClientSize(window).cy == janela::kAlturaComLog;
        }));
  RECT placed{};
  GetWindowRect(window, &placed);
  Check("the window with its log fits on the screen",
        placed.top >= 0 && placed.bottom <= GetSystemMetrics(SM_CYSCREEN),
        std::to_string(placed.top) + ".." + std::to_string(placed.bottom));
  std::string log;
  // Fewer than the view's 500 lines so far: the run's first line is still its first.
  Check("log holds the banner", WaitFor([&] {
          log = Text(memo);
          return log.substr(0, log.find("\r\n")).ends_with(" - " + janela::LinhaBanner());
        }),
        log.substr(0, 200));
  Check("log shows the restart", Contains(log, "Reiniciando servidor..."));
  if (!database.empty()) {
    Check("log shows the statement and its rows",
          Contains(log, "SELECT ID, NOME FROM PRODUTOS ORDER BY ID") &&
              Contains(log, "3 registros em "),
          log.substr(0, 2000));
  }
  // More lines than fit: the view opened at its end, so the newest line is in sight.
  const auto lastLineInView = [&] {
    RECT area{};
    GetClientRect(memo, &area);
    const auto lines = SendMessageW(memo, EM_GETLINECOUNT, 0, 0);
    const auto start = SendMessageW(memo, EM_LINEINDEX, lines - 1, 0);
    const auto where = SendMessageW(memo, EM_POSFROMCHAR, start, 0);
    const int y = static_cast<short>(HIWORD(where));
    return where != -1 && y >= 0 && y < area.bottom;
  };
  Check("log view shows its newest line", WaitFor(lastLineInView));
  Check("shortcut created once (log)",
        Occurrences(log, "Atalho criado para inicialização automática") == 1);

  if (ASnapshot) {
    // A few request lines in the picture, then the window as it is now.
    for (int i = 0; i < 2; ++i) {
      Request("GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n");
    }
    std::this_thread::sleep_for(1s);
    RECT rect{};
    GetWindowRect(window, &rect);
    {
      std::ofstream out(ASnapshot->RectFile);
      out << rect.left << ' ' << rect.top << ' ' << (rect.right - rect.left) << ' '
          << (rect.bottom - rect.top) << '\n';
    }
    WaitFor([&] { return std::filesystem::exists(ASnapshot->DoneFile); }, 60s);
  }

  // The close box only hides the window; the program goes on in the tray.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  Check("close box hides the window", WaitFor([&] { return !IsWindowVisible(window); }));
  Check("close box: the program keeps running", first.Running());

  // The tray menu's "Abrir" restores it, without the log (locked again).
  Check("tray menu: Abrir", ChooseTrayItem(window, first.Id, kAbrir) &&
                                WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  Check("restored again without the log", ClientSize(window).cy == janela::kAlturaPaineis);
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Check("minimise goes to the tray", WaitFor([&] { return !IsWindowVisible(window); }));

  // A second start only shows the notice and leaves with 0; the first runs on.
  TProcesso second = Start(AProgram);
  const std::optional<std::string> notice =
      second.Process ? TakeBox(second.Id) : std::optional<std::string>();
  Check("second start: notice", notice && *notice == janela::kJaEmExecucao,
        notice.value_or("<none>"));
  Check("second start: exit code 0",
        second.Process && second.Ended(kPasso) && second.ExitCode() == 0,
        second.Process ? std::to_string(second.ExitCode()) : "");
  Check("second start: no second window", FindTopLevel(second.Id, ids::kClasseJanela) == nullptr);
  Check("second start: the first keeps running", first.Running());

  // "Sair": the orderly stop.
  Check("tray menu: Sair", ChooseTrayItem(window, first.Id, kSair));
  Check("Sair ends the program", first.Ended(10s));
  Check("Sair: exit code 0", first.ExitCode() == 0, std::to_string(first.ExitCode()));
  Check("Sair: port 8080 free", WaitFor(PortFree));
  if (first.Running()) TerminateProcess(first.Process->Get(), 1);

  std::filesystem::remove_all(dataRoot, ignored);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("scenario took %.1f s\n", seconds);
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}

// Starts the program for a user of its own (APPDATA in AWork/AFolder, a settings file that keeps
// it on this machine, no portal address: nothing opens on a first run) and waits for its window,
// checked under AName; the window is null when it did not come up (the process is then ended).
HWND StartAlone(const std::wstring& AProgram, const std::filesystem::path& AWork,
                const char* AFolder, const std::string& AName, TProcesso& AProgramRun) {
  const std::filesystem::path appData = AWork / AFolder;
  std::filesystem::create_directories(appData / "Vantiso");
  std::filesystem::create_directories(appData / "Microsoft" / "Windows" / "Start Menu" /
                                      "Programs" / "Startup");
  std::ofstream(appData / "Vantiso" / "vantiso.ini") << "[SERVICO]\r\nSOMENTE_LOCAL=1\r\n";
  SetEnvironmentVariableW(L"APPDATA", appData.wstring().c_str());

  AProgramRun = Start(AProgram);
  HWND window = nullptr;
  const bool found =
      AProgramRun.Process && WaitFor(
                                 [&] {
                                   window = FindTopLevel(AProgramRun.Id, ids::kClasseJanela);
                                   return window != nullptr;
                                 },
                                 kPartida);
  Check(AName + ": the main window exists", found);
  if (!found && AProgramRun.Process) TerminateProcess(AProgramRun.Process->Get(), 1);
  return found ? window : nullptr;
}

// The window at another density (Wine's LogPixels set by the script): every place of the 96-dpi
// layout scaled. It ends as a log-off ends it.
int DpiScenario(const std::wstring& AProgram, const std::filesystem::path& AWork, int ADpi) {
  TProcesso program;
  HWND window = StartAlone(AProgram, AWork, "AppDataDpi", "dpi " + std::to_string(ADpi), program);
  if (window == nullptr) return 1;
  const auto scaled = [ADpi](int AValue) { return MulDiv(AValue, ADpi, 96); };
  PostMessageW(window, ids::kMsgTrayIcon, ids::kIdTrayIcon, WM_LBUTTONDBLCLK);
  Check("dpi: restored", WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
  const SIZE client = ClientSize(window);
  Check("dpi: client area scaled",
        client.cx == scaled(janela::kLargura) && client.cy == scaled(janela::kAlturaPaineis),
        std::to_string(client.cx) + " x " + std::to_string(client.cy));
  // A control's place in its parent's client area.
  const auto place = [&](int AId) {
    RECT rect{};
    HWND control = GetDlgItem(window, AId);
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  struct TCase {
    const char* Name;
    int Id, X, Y, Width, Height;
  };
  const TCase cases[] = {
      {"ShapeStatus", ids::kIdShapeStatus, 16, 22, 20, 20},
      {"BtnReiniciar", ids::kIdBtnReiniciar, 16, 74, 150, 28},
      {"BtnAbrirSite", ids::kIdBtnAbrirSite, 176, 74, 190, 28},
      {"BtnMinimizar", ids::kIdBtnMinimizar, 376, 74, 170, 28},
      {"MemoLog", ids::kIdMemoLog, 0, 112, 640, 348},
  };
  for (const TCase& c : cases) {
    const RECT r = place(c.Id);
    Check(std::string("dpi: ") + c.Name + " scaled",
          r.left == scaled(c.X) && r.top == scaled(c.Y) && r.right - r.left == scaled(c.Width) &&
              r.bottom - r.top == scaled(c.Height),
          std::to_string(r.left) + "," + std::to_string(r.top) + " " +
              std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
  }
  const RECT status = place(ids::kIdLabelStatus);
  Check("dpi: LabelStatus placed", status.left == scaled(48) && status.top == scaled(12));

  // Log-off: the session may end, and by the time the window has answered its end the service
  // has stopped (the system then ends the process without further notice).
  DWORD_PTR mayEnd = FALSE;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000,
                      &mayEnd);
  Check("log-off: the window lets the session end", mayEnd != FALSE);
  DWORD_PTR ignored = 0;
  const bool answered = SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF,
                                            SMTO_ABORTIFHUNG, 10000, &ignored) != 0;
  Check("log-off: the service has stopped when the window answers", answered && PortFree());
  TerminateProcess(program.Process->Get(), 0);
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}

// An installer's Restart Manager closes the program to replace its files (in any session): it asks
// whether the session may end for that application alone and then waits for the program to end
// by itself. (A separate run: under Wine a window takes no message after a log-off's end.)
int RestartManagerScenario(const std::wstring& AProgram, const std::filesystem::path& AWork) {
  TProcesso program;
  HWND window = StartAlone(AProgram, AWork, "AppDataRestart", "restart manager", program);
  if (window == nullptr) return 1;
  DWORD_PTR mayEnd = FALSE;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000,
                      &mayEnd);
  Check("restart manager: the window lets itself be closed", mayEnd != FALSE);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000,
                      &ignored);
  const bool ended = program.Ended(std::chrono::seconds(10));
  Check("restart manager: the program ends by itself, exit code 0",
        ended && program.ExitCode() == 0, std::to_string(program.ExitCode()));
  Check("restart manager: the service has stopped", PortFree());
  if (!ended) TerminateProcess(program.Process->Get(), 1);
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}

// Winsock and COM for the whole run.
class TRuntime {
 public:
  TRuntime() {
    WSADATA data;
    FWinsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    FCom = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }
  ~TRuntime() {
    if (FCom) CoUninitialize();
    if (FWinsock) WSACleanup();
  }
  TRuntime(const TRuntime&) = delete;
  TRuntime& operator=(const TRuntime&) = delete;

 private:
  bool FWinsock = false;
  bool FCom = false;
};

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(arguments, arguments + count);
  LocalFree(arguments);
  TRuntime runtime;
  if (args.size() == 3) {
    LogViewChecks();
    return Scenario(args[1], args[2], std::nullopt);
  }
  if (args.size() == 5 && args[1] == L"--dpi") {
    return DpiScenario(args[2], args[3], std::stoi(args[4]));
  }
  if (args.size() == 4 && args[1] == L"--restart-manager") {
    return RestartManagerScenario(args[2], args[3]);
  }
  if (args.size() == 6 && args[1] == L"--snapshot") {
    return Scenario(args[2], args[3], TSnapshot{args[4], args[5]});
  }
  std::fprintf(
      stderr,
      "usage: tray_ui_test <vantiso.exe> <work folder>\n"
      "       tray_ui_test --restart-manager <vantiso.exe> <work folder>\n"
      "       tray_ui_test --snapshot <vantiso.exe> <work folder> <rect file> <done file>\n");
  return 2;
}
