// The shell shortcut in the Startup folder, read back through the shell's own ShellLink object.
#include <windows.h>
// The shell headers need windows.h first.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/os/windows_com.h"
#include "platform/os/windows_text.h"
#include "shell/autostart.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

// Begins with a backslash, so it can be appended to the folder in APPDATA as it stands.
constexpr const char* kStartupTail =
    "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Vantiso.lnk";

// Texts are UTF-8, converted back from the wide strings the shell returns. All three stay empty
// when ReadShortcut stops early.
struct TShortcut {
  std::string Target;
  std::string Folder;
  std::string Description;
};

// The shortcut at APath as the shell reads it; a failing step fails the test.
TShortcut ReadShortcut(const std::string& APath) {
  TShortcut shortcut;
  // Declared before link and file so that it is destroyed after them: interface pointers must be
  // released while COM is still initialised.
  TComScope com;
  TComPtr<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    link.PutVoid());
  if (FAILED(result)) {
    ADD_FAILURE() << "CoCreateInstance: " << std::hex << result;
    return shortcut;
  }
  TComPtr<IPersistFile> file;
  // Both pointers are interfaces of one object, so what file->Load reads is what the getters on
  // link return.
  result = link->QueryInterface(IID_IPersistFile, file.PutVoid());
  if (FAILED(result)) {
    ADD_FAILURE() << "IPersistFile: " << std::hex << result;
    return shortcut;
  }
  result = file->Load(WideFromUtf8(APath).c_str(), STGM_READ);
  if (FAILED(result)) {
    ADD_FAILURE() << "Load " << APath << ": " << std::hex << result;
    return shortcut;
  }
  // One buffer serves all three getters, sized for the description, the longest of them; the two
  // paths are limited to MAX_PATH.
  wchar_t text[INFOTIPSIZE] = {};
  // SLGP_RAWPATH asks for the path as stored, with any environment variables left unexpanded.
  EXPECT_TRUE(SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)));
  shortcut.Target = Utf8FromWide(text);
  // Cleared so that a failing getter leaves an empty field instead of the previous one's text.
  text[0] = L'\0';
  EXPECT_TRUE(SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)));
  shortcut.Folder = Utf8FromWide(text);
  text[0] = L'\0';
  EXPECT_TRUE(SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)));
  shortcut.Description = Utf8FromWide(text);
  return shortcut;
}

// Sets (or, with nothing, removes) a variable of this process's environment for the scope.
class TEnvironmentVariable {
 public:
  TEnvironmentVariable(const wchar_t* AName, const std::optional<std::wstring>& AValue)
      : FName(AName) {
    // 32,767 characters is the longest value a variable can have.
    std::wstring old(32767, L'\0');
    // On success the length excludes the terminator. It is 0 for a variable that is not set, and
    // FOld then stays without a value, which makes the destructor remove the variable again.
    const DWORD length = GetEnvironmentVariableW(AName, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 && length < old.size()) FOld = old.substr(0, length);
    Set(AValue);
  }
  ~TEnvironmentVariable() { Set(FOld); }
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

 private:
  void Set(const std::optional<std::wstring>& AValue) {
    // A null value pointer deletes the variable.
    SetEnvironmentVariableW(FName, AValue ? AValue->c_str() : nullptr);
  }

  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const wchar_t* FName;
  std::optional<std::wstring> FOld;
};

TEST(AutostartWindows, TheShortcutReadsBackAsWritten) {
  TTempDir dir;
  // Blanks and letters outside ASCII, as in a user's profile.
  const std::string folder = dir.Folder("Programação Vantiso");
  const std::string target = dir.File("Programação Vantiso/vantiso-bandeja.exe", "MZ");
  // The folder is created first because saving the link does not create it.
  const std::string path = dir.Folder("Inicialização") + "Vantiso.lnk";
  CriarAtalho(path, target, folder, "Vantiso — bandeja");

  const TShortcut shortcut = ReadShortcut(path);
  EXPECT_EQ(shortcut.Target, target);
  // The folder text ends in a separator, as the concatenation that builds path relies on, and must
  // come back with it.
  EXPECT_EQ(shortcut.Folder, folder);
  EXPECT_EQ(shortcut.Description, "Vantiso — bandeja");
}

TEST(AutostartWindows, TheEnsuredShortcutStartsTheProgramInItsFolder) {
  TTempDir dir;
  const std::string folder = dir.Folder("Vantiso");
  const std::string target = dir.File("Vantiso/vantiso-bandeja.exe", "MZ");
  const std::string path = dir.Folder("Startup") + "Vantiso.lnk";
  // True means the shortcut was written just now, not found; without it there is nothing to read
  // back, hence ASSERT.
  ASSERT_TRUE(GarantirAtalhoInicializacao(path, target, [](const std::string&) {}));

  const TShortcut shortcut = ReadShortcut(path);
  EXPECT_EQ(shortcut.Target, target);
  // No folder was passed in: it is derived from the target, trailing separator included.
  EXPECT_EQ(shortcut.Folder, folder);
  EXPECT_EQ(shortcut.Description, "Vantiso");
}

TEST(AutostartWindows, LocationIsTheStartupFolderUnderAppData) {
  {
    // Each case has its own block, so APPDATA is restored before the next one changes it.
    TEnvironmentVariable appData(L"APPDATA", L"C:\\Users\\João\\AppData\\Roaming");
    EXPECT_EQ(AutostartEntryPath(),
              std::string("C:\\Users\\João\\AppData\\Roaming") + kStartupTail);
  }
  {
    TEnvironmentVariable appData(L"APPDATA", std::nullopt);
    // With APPDATA removed the folder part is empty, and the tail alone remains.
    EXPECT_EQ(AutostartEntryPath(), kStartupTail);
  }
}

}  // namespace
}  // namespace vantiso
