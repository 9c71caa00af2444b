// What both installers do beside copying files, built into one DLL: the running tray program is
// asked to end the way its tray menu's "Sair" ends it; on uninstall the current user's Startup
// shortcut, which the tray program writes at its first start, goes too; and the settings given on
// the installer's command line are written into the machine's settings file,
// %ProgramData%\Vantiso\vantiso.ini, which administrators may change and users only read (and
// which an uninstall removes only when asked). The MSI calls the Msi* entries from its Binary
// table: the closing and the shortcut as immediate custom actions, so they run as the user who
// started the installer, on that user's desktop; the settings file as a deferred one, with the
// installer's own rights, its values handed over by an immediate one. At the end of an install
// both warn, without stopping, when the programs will find no usable Firebird client library.
// The NSIS setup and uninstaller call the other entries through their System plug-in.
#include <windows.h>
// The installer and shell headers need windows.h first.
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client_check.h"
#include "platform/os/file_io.h"
#include "platform/os/windows_handle.h"
#include "platform/os/windows_text.h"
#include "settings/install_settings.h"
#include "shell/win32/window_ids.h"

namespace {

// Ending the tray program stops its service (the listener, then every database connection) and
// may wait for a statement's 2-second grace; hiding the window and removing the tray icon take a
// few seconds of their own on a slow machine. 30 seconds leaves room for all of it.
constexpr ULONGLONG kLimiteFechamentoMs = 30000;
constexpr DWORD kIntervaloMs = 100;

struct TMsiClose {
  void operator()(MSIHANDLE AHandle) const { MsiCloseHandle(AHandle); }
};
using TMsiHandle = vantiso::TOwnedHandle<MSIHANDLE, TMsiClose>;
using vantiso::TWindowsHandle;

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
    TWindowsHandle processo(OpenProcess(SYNCHRONIZE, FALSE, idProcesso));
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

// The machine's settings folder lets the system and the administrators change it and the users
// read it, and nobody else in; the file itself likewise, whatever it had before.
constexpr wchar_t kAcessoPasta[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
constexpr wchar_t kAcessoArquivo[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";

void AplicarAcesso(const std::wstring& ACaminho, const wchar_t* ADescritor) {
  PSECURITY_DESCRIPTOR descritor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(ADescritor, SDDL_REVISION_1, &descritor,
                                                            nullptr)) {
    throw vantiso::TFailure("descritor de acesso inválido");
  }
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> dono(descritor, &LocalFree);
  BOOL presente = FALSE, padrao = FALSE;
  PACL acl = nullptr;
  GetSecurityDescriptorDacl(descritor, &presente, &acl, &padrao);
  const DWORD erro =
      SetNamedSecurityInfoW(const_cast<wchar_t*>(ACaminho.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl, nullptr);
  if (erro != ERROR_SUCCESS) {
    throw vantiso::TFailure(vantiso::Utf8FromWide(ACaminho) + ": acesso não definido (erro " +
                            std::to_string(erro) + ")");
  }
}

std::wstring PastaConfiguracaoMaquina() {
  TTextoShell pasta;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, pasta.Endereco()))) {
    throw vantiso::TFailure("pasta ProgramData não encontrada");
  }
  return std::wstring(pasta.Get()) + L"\\Vantiso";
}

// Writes AValores ("NOME=valor" lines, InstallValuesText's form) into the machine's settings
// file, creating it and its folder when missing; every other line of the file stays. The log gets
// the keys written, never a value.
bool GravarConfiguracao(const std::string& AValores, const TRelato& ARelato) {
  try {
    const std::wstring pasta = PastaConfiguracaoMaquina();
    if (!CreateDirectoryW(pasta.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      throw vantiso::TFailure(vantiso::Utf8FromWide(pasta) + ": pasta não criada (erro " +
                              std::to_string(GetLastError()) + ")");
    }
    AplicarAcesso(pasta, kAcessoPasta);
    const std::wstring arquivo = pasta + L"\\vantiso.ini";
    const std::string caminho = vantiso::Utf8FromWide(arquivo);
    std::string texto;
    vantiso::ReadWholeFile(caminho, texto);
    const vantiso::TInstalledSettings novo = vantiso::WithInstallValues(texto, AValores);
    if (novo.Text != texto) vantiso::ReplaceWholeFile(caminho, novo.Text, 0644);
    AplicarAcesso(arquivo, kAcessoArquivo);
    std::wstring chaves;
    for (const std::string& chave : novo.Keys) {
      chaves += (chaves.empty() ? L"" : L", ") + vantiso::WideFromUtf8(chave);
    }
    ARelato.Info(L"Configurações da máquina em " + arquivo + L": " +
                 (chaves.empty() ? std::wstring(L"nada a mudar") : chaves));
    return true;
  } catch (const std::exception& AErro) {
    ARelato.Erro(L"Não foi possível gravar as configurações da máquina: " +
                 vantiso::WideFromUtf8(AErro.what()));
    return false;
  }
}

void RemoverConfiguracao(const TRelato& ARelato) {
  try {
    const std::wstring pasta = PastaConfiguracaoMaquina();
    const std::wstring arquivo = pasta + L"\\vantiso.ini";
    if (DeleteFileW(arquivo.c_str())) ARelato.Info(L"Removido " + arquivo);
    RemoveDirectoryW(pasta.c_str());
  } catch (const std::exception&) {
    ARelato.Info(L"Pasta ProgramData não encontrada");
  }
}

// A property's value; empty when it is not set.
std::wstring Propriedade(MSIHANDLE AInstalacao, const wchar_t* ANome) {
  DWORD tamanho = 0;
  wchar_t vazio[1] = L"";
  if (MsiGetPropertyW(AInstalacao, ANome, vazio, &tamanho) != ERROR_MORE_DATA) return {};
  std::wstring valor(tamanho + 1, L'\0');
  tamanho = static_cast<DWORD>(valor.size());
  if (MsiGetPropertyW(AInstalacao, ANome, valor.data(), &tamanho) != ERROR_SUCCESS) return {};
  valor.resize(tamanho);
  return valor;
}

}  // namespace

// The NSIS entry for the client library check: writes the warning (empty when the library is
// fine) into ATexto, of ATamanho characters with the terminator; returns its length.
extern "C" __declspec(dllexport) int AvisoBibliotecaCliente(const wchar_t* APasta, wchar_t* ATexto,
                                                            int ATamanho) {
  if (ATexto == nullptr || ATamanho <= 0) return 0;
  std::wstring aviso;
  try {
    aviso = vantiso::WideFromUtf8(
        vantiso::fb::ClientLibraryWarning(vantiso::Utf8FromWide(APasta != nullptr ? APasta : L"")));
  } catch (const std::exception&) {
    aviso.clear();
  }
  aviso.resize(std::min<std::size_t>(aviso.size(), static_cast<std::size_t>(ATamanho - 1)));
  aviso.copy(ATexto, aviso.size());
  ATexto[aviso.size()] = L'\0';
  return static_cast<int>(aviso.size());
}

// The MSI's: a warning in the installer's dialog, or its log when silent; never a failure.
extern "C" __declspec(dllexport) UINT
    __stdcall MsiVerificarBibliotecaCliente(MSIHANDLE AInstalacao) {
  try {
    const std::string aviso = vantiso::fb::ClientLibraryWarning(
        vantiso::Utf8FromWide(Propriedade(AInstalacao, L"INSTALLDIR")));
    if (!aviso.empty()) {
      TMsiHandle registro(MsiCreateRecord(1));
      MsiRecordSetStringW(registro.Get(), 0, vantiso::WideFromUtf8(aviso).c_str());
      MsiProcessMessage(AInstalacao,
                        INSTALLMESSAGE(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING),
                        registro.Get());
    }
  } catch (const std::exception&) {
    // A check that cannot run says nothing.
  }
  return ERROR_SUCCESS;
}

// The NSIS entries for the machine's settings: AValores holds "NOME=valor" lines (the options the
// setup was given); 0 written, 1 not (the setup says so). The uninstaller removes the file only
// when asked.
extern "C" __declspec(dllexport) int GravarConfiguracaoMaquina(const wchar_t* AValores) {
  return GravarConfiguracao(vantiso::Utf8FromWide(AValores != nullptr ? AValores : L""), TRelato())
             ? 0
             : 1;
}

extern "C" __declspec(dllexport) void RemoverConfiguracaoMaquina() {
  RemoverConfiguracao(TRelato());
}

// Immediate: hands the options given (public properties of the same names) to the deferred
// action, as its CustomActionData. Both property names are hidden from the MSI's log.
extern "C" __declspec(dllexport) UINT
    __stdcall MsiPrepararConfiguracaoMaquina(MSIHANDLE AInstalacao) {
  std::vector<std::pair<std::string, std::string>> dados;
  for (const vantiso::TInstallOption& opcao : vantiso::InstallOptions()) {
    const std::wstring nome = vantiso::WideFromUtf8(opcao.Name);
    dados.emplace_back(opcao.Name, vantiso::Utf8FromWide(Propriedade(AInstalacao, nome.c_str())));
  }
  const std::wstring valores = vantiso::WideFromUtf8(vantiso::InstallValuesText(dados));
  return MsiSetPropertyW(AInstalacao, L"GravarConfiguracaoMaquina", valores.c_str());
}

// Deferred, with the installer's rights: a file that cannot be written fails the install.
extern "C" __declspec(dllexport) UINT
    __stdcall MsiGravarConfiguracaoMaquina(MSIHANDLE AInstalacao) {
  const std::string valores = vantiso::Utf8FromWide(Propriedade(AInstalacao, L"CustomActionData"));
  return GravarConfiguracao(valores, TRelato(AInstalacao)) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT
    __stdcall MsiRemoverConfiguracaoMaquina(MSIHANDLE AInstalacao) {
  RemoverConfiguracao(TRelato(AInstalacao));
  return ERROR_SUCCESS;
}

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
