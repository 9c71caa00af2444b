// The program that opens the portal inherits none of the tray program's handles: a stand-in
// opener (handle_probe.exe, beside this test) writes down whether an inheritable handle of this
// process is open in it. The same handle reaches a program started with inheritance on, which
// shows that the stand-in sees it when it is there.
#include "shell/win32/browser_launch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vantiso {
namespace {

using namespace std::chrono_literals;

class BrowserLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    FProbe = std::filesystem::path(self).parent_path() / "handle_probe.exe";
    FReport = std::filesystem::temp_directory_path() /
              ("vantiso-probe-" + std::to_string(GetCurrentProcessId()) + ".txt");
    std::filesystem::remove(FReport);
    // Made as a library would make it, open to inheritance.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    FHandle = CreateEventW(&inherit, TRUE, FALSE, nullptr);
    ASSERT_NE(FHandle, nullptr);
    SetEnvironmentVariableW(L"VANTISO_PROBE_FILE", FReport.wstring().c_str());
    SetEnvironmentVariableW(L"VANTISO_PROBE_HANDLE",
                            std::to_wstring(reinterpret_cast<uintptr_t>(FHandle)).c_str());
  }
  void TearDown() override {
    CloseHandle(FHandle);
    std::error_code ignored;
    std::filesystem::remove(FReport, ignored);
  }

  // The probe's report once it is there (up to 20 s): "held" or "free", then its command line.
  std::string Report() {
    for (int i = 0; i < 200 && !std::filesystem::exists(FReport); ++i) {
      std::this_thread::sleep_for(100ms);
    }
    std::ifstream in(FReport);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return report;
  }

  std::filesystem::path FProbe;
  std::filesystem::path FReport;
  HANDLE FHandle = nullptr;
};

TEST_F(BrowserLaunchTest, TheOpenerInheritsNoHandle) {
  const std::string address = "https://portal.example/relatorios?a=1&b=%22x%22";
  ASSERT_TRUE(AbrirNoNavegador(address, FProbe.wstring()));
  const std::string report = Report();
  EXPECT_EQ(report.substr(0, 5), "free\n") << report;
  EXPECT_NE(report.find("url.dll,FileProtocolHandler " + address), std::string::npos) << report;
}

TEST_F(BrowserLaunchTest, TheProbeSeesAnInheritedHandle) {
  std::wstring commandLine = L"\"" + FProbe.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(FProbe.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             0, nullptr, nullptr, &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(Report().substr(0, 5), "held\n");
}

// The opener here is one that exists, so a false can only mean the address was refused.
TEST_F(BrowserLaunchTest, HandsOnOnlyPlainWebAddresses) {
  for (const char* address : {"file:///C:/Windows/win.ini", "calc.exe", "https://a b/",
                              "https://a/\"x", "https://a/\tb", "javascript:alert(1)"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(AbrirNoNavegador(address, FProbe.wstring()));
  }
  EXPECT_FALSE(std::filesystem::exists(FReport));
  EXPECT_FALSE(AbrirNoNavegador("https://portal.example/", L"C:\\no\\such\\opener.exe"));
}

}  // namespace
}  // namespace vantiso
