// The auto-start shortcut on Windows: a shell link in the user's Startup folder, written through
// the ShellLink object's IShellLinkW and IPersistFile.
#include <windows.h>
// The shell headers need windows.h first.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

#include "platform/failure.h"
#include "platform/os/system.h"
#include "platform/os/windows_com.h"
#include "platform/os/windows_text.h"
#include "shell/autostart.h"

namespace vantiso {
namespace {

std::string HResultText(const char* AStep, HRESULT AResult) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(AResult));
  return std::string(AStep) + ": " + Win32ErrorText(static_cast<DWORD>(AResult)) + " (" + code +
         ")";
}

void Check(const char* AStep, HRESULT AResult) {
  if (FAILED(AResult)) throw TFailure(HResultText(AStep, AResult));
}

}  // namespace

std::string AutostartEntryPath() {
  // ConfigFolder() is %APPDATA% here, empty when it is unset.
  return ConfigFolder() + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Vantiso.lnk";
}

std::string MachineAutostartEntryPath() {
  return MachineConfigFolders().back() +
         "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Vantiso.lnk";
}

void CriarAtalho(const std::string& APath, const std::string& ATarget, const std::string& AFolder,
                 const std::string& ADescription) {
  TComScope com;
  TComPtr<IShellLinkW> link;
  Check("ShellLink", CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, link.PutVoid()));
  TComPtr<IPersistFile> file;
  Check("IPersistFile", link->QueryInterface(IID_IPersistFile, file.PutVoid()));
  Check("SetPath", link->SetPath(WideFromUtf8(ATarget).c_str()));
  Check("SetWorkingDirectory", link->SetWorkingDirectory(WideFromUtf8(AFolder).c_str()));
  Check("SetDescription", link->SetDescription(WideFromUtf8(ADescription).c_str()));
  // The Startup folder exists in every profile; a missing one is a failure to report.
  Check(("Save " + APath).c_str(), file->Save(WideFromUtf8(APath).c_str(), FALSE));
}

}  // namespace vantiso
