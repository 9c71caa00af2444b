// What both installers do before they replace or remove the programs, built into one DLL: the
// running tray program is asked to end the way its tray menu's "Sair" ends it, and on uninstall
// the current user's Startup shortcut, which the tray program writes at its first start, goes too.
// The MSI calls the Msi* entries from its Binary table (immediate custom actions, so they run as
// the user who started the installer, on that user's desktop); the NSIS setup and uninstaller
// call FecharProgramaBandeja through their System plug-in.
#include <windows.h>
// The installer and shell headers need windows.h first.
#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

#include <string>

#include "shell/win32/window_ids.h"

namespace {

// Ending the tray program stops its service (the listener, then every database connection) and
// may wait for a statement's 2-second grace; hiding the window and removing the tray icon take a
// few seconds of their own on a slow machine. 30 seconds leaves room for all of it.
constexpr ULONGLONG kLimiteFechamentoMs = 30000;
constexpr DWORD kIntervaloMs = 100;

class THandleProcesso {
 public:
  explicit THandleProcesso(HANDLE AHandle) : FHandle(AHandle) {}
  ~THandleProcesso() {
    if (FHandle != nullptr) CloseHandle(FHandle);
  }
  THandleProcesso(const THandleProcesso&) = delete;
  THandleProcesso& operator=(const THandleProcesso&) = delete;
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

class TMsiHandle {
 public:
  explicit TMsiHandle(MSIHANDLE AHandle) : FHandle(AHandle) {}
  ~TMsiHandle() {
    if (FHandle != 0) MsiCloseHandle(FHandle);
  }
  TMsiHandle(const TMsiHandle&) = delete;
  TMsiHandle& operator=(const TMsiHandle&) = delete;
  MSIHANDLE Get() const { return FHandle; }

 private:
  MSIHANDLE FHandle;
};

class TTextoShell {
 public:
  TTextoShell() = default;
  ~TTextoShell() { CoTaskMemFree(FTexto); }
  TTextoShell(const TTextoShell&) = delete;
  TTextoShell& operator=(const TTextoShell&) = delete;
  PWSTR* Endereco() { return &FTexto; }
  const wchar_t* Get() const { return FTexto; }

 private:
  PWSTR FTexto = nullptr;
};

// Where a message goes: the MSI log (and, for an error, the installer's dialog when it has a
// user interface), or nowhere for the NSIS entry, whose caller shows its own message.
class TRelato {
 public:
  explicit TRelato(MSIHANDLE AInstalacao = 0) : FInstalacao(AInstalacao) {}

  void Info(const std::wstring& ATexto) const { Enviar(INSTALLMESSAGE_INFO, ATexto); }
  void Erro(const std::wstring& ATexto) const {
    Enviar(INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), ATexto);
  }

 private:
  void Enviar(INSTALLMESSAGE ATipo, const std::wstring& ATexto) const {
    if (FInstalacao == 0) return;
    TMsiHandle registro(MsiCreateRecord(1));
    // Field 0 is the message's template; a text without [n] placeholders is shown as it is.
    MsiRecordSetStringW(registro.Get(), 0, ATexto.c_str());
    MsiProcessMessage(FInstalacao, ATipo, registro.Get());
  }

  MSIHANDLE FInstalacao;
};

bool Terminou(HWND AJanela, HANDLE AProcesso) {
  const bool janelaFechada = !IsWindow(AJanela);
  const bool processoTerminado =
      AProcesso == nullptr || WaitForSingleObject(AProcesso, 0) == WAIT_OBJECT_0;
  return janelaFechada && processoTerminado;
}

// True when no window of the tray program is left on this desktop. Each one found is sent the
// "Sair" command and waited for until its window and its process are gone; a program that does
// not end within the limit is left running (ending it by force could lose what its service was
// doing), and the caller gives up its install or uninstall.
bool FecharBandeja(const TRelato& ARelato) {
  const ULONGLONG prazo = GetTickCount64() + kLimiteFechamentoMs;
  for (;;) {
    HWND janela = FindWindowW(vantiso::win32::kClasseJanela, nullptr);
    if (janela == nullptr) return true;
    DWORD idProcesso = 0;
    GetWindowThreadProcessId(janela, &idProcesso);
    // Without the right to wait on the process (another user's), the window alone is watched.
    THandleProcesso processo(OpenProcess(SYNCHRONIZE, FALSE, idProcesso));
    ARelato.Info(L"Vantiso em execução (processo " + std::to_wstring(idProcesso) +
                 L"): pedindo que feche, como o menu \"Sair\"");
    const ULONGLONG agora = GetTickCount64();
    if (agora >= prazo) break;
    // Sent, not posted, so a program that is busy for a moment still sees it; a hung one (or a
    // reply that comes late, as the tray icon's removal may make it) is waited for below.
    DWORD_PTR resposta = 0;
    SendMessageTimeoutW(janela, WM_COMMAND, MAKEWPARAM(vantiso::win32::kIdMenuSair, 0), 0,
                        SMTO_ABORTIFHUNG, static_cast<UINT>(prazo - agora), &resposta);
    while (!Terminou(janela, processo.Get()) && GetTickCount64() < prazo) Sleep(kIntervaloMs);
    if (!Terminou(janela, processo.Get())) break;
    ARelato.Info(L"Vantiso fechado");
  }
  ARelato.Erro(
      L"O Vantiso não fechou em 30 segundos. Feche-o pelo menu \"Sair\" do ícone na "
      L"bandeja e tente de novo.");
  return false;
}

void RemoverAtalhoInicializacao(const TRelato& ARelato) {
  TTextoShell pasta;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, pasta.Endereco()))) {
    ARelato.Info(L"Pasta Inicializar do usuário não encontrada");
    return;
  }
  const std::wstring atalho = std::wstring(pasta.Get()) + L"\\Vantiso.lnk";
  if (DeleteFileW(atalho.c_str())) {
    ARelato.Info(L"Removido " + atalho);
    return;
  }
  const DWORD erro = GetLastError();
  if (erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND) return;
  ARelato.Info(L"Não foi possível remover " + atalho + L" (erro " + std::to_wstring(erro) + L")");
}

}  // namespace

// The NSIS entry: 0 closed (or none was running), 1 still running. The setup removes the
// Startup shortcut itself ($SMSTARTUP).
extern "C" __declspec(dllexport) int FecharProgramaBandeja() {
  return FecharBandeja(TRelato()) ? 0 : 1;
}

// The MSI entries. A tray program that does not end fails the install or uninstall, before any
// file was touched; a shortcut left behind does not (the log names it).
extern "C" __declspec(dllexport) UINT __stdcall MsiFecharProgramaBandeja(MSIHANDLE AInstalacao) {
  return FecharBandeja(TRelato(AInstalacao)) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT
    __stdcall MsiRemoverAtalhoInicializacao(MSIHANDLE AInstalacao) {
  RemoverAtalhoInicializacao(TRelato(AInstalacao));
  return ERROR_SUCCESS;
}
