// Helpers shared by the tests: a thread-safe capture of log lines, a temporary folder that is
// removed with everything in it, and (not on Windows) a time zone set for a while.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/os/path.h"

namespace vantiso::testing {

struct TLogLine {
  std::string Msg;
  bool IsError = false;
};

class TLogCapture {
 public:
  TLogProc Proc() {
    return [this](const std::string& AMsg, bool AIsError) {
      std::lock_guard<std::mutex> lock(FLock);
      FLines.push_back({AMsg, AIsError});
    };
  }
  std::vector<TLogLine> Lines() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) out.push_back(line.Msg);
    return out;
  }
  bool Contains(const std::string& AText) const {
    for (const auto& line : Lines()) {
      if (line.Msg.find(AText) != std::string::npos) return true;
    }
    return false;
  }
  int Count(const std::string& AText) const {
    int n = 0;
    for (const auto& line : Lines()) n += line.Msg.find(AText) != std::string::npos;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.clear();
  }

 private:
  mutable std::mutex FLock;
  std::vector<TLogLine> FLines;
};

// Paths are UTF-8 with the platform's separator, as the program's own are; a relative name may
// use "/" on every platform.
class TTempDir {
 public:
  // A new folder in ABase, by default the system's temporary folder.
  explicit TTempDir(const std::filesystem::path& ABase = std::filesystem::temp_directory_path()) {
    namespace fs = std::filesystem;
    std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0;; ++attempt) {
      const fs::path folder = ABase / ("vantiso-test-" + std::to_string(random() % 1000000000));
      // create_directory says false when the name is taken: another test's folder.
      std::error_code error;
      if (fs::create_directory(folder, error)) {
        FPath = WithTrailingSlash(Utf8FromPath(folder));
        break;
      }
      if (attempt == 100) throw std::runtime_error("cannot create a temporary folder");
    }
    // The database server runs as another user and must reach files created here.
    OpenToAll(PathFromUtf8(FPath));
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(PathFromUtf8(FPath), ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // With a trailing separator.
  const std::string& Path() const { return FPath; }
  // FPath + ARelative with the platform's separators.
  std::string Native(const std::string& ARelative) const {
    std::string path = FPath + ARelative;
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
  }
  // With a trailing separator.
  std::string Folder(const std::string& AName) const {
    const std::string folder = Native(AName);
    std::filesystem::create_directories(PathFromUtf8(folder));
    OpenToAll(PathFromUtf8(folder));
    return WithTrailingSlash(folder);
  }
  std::string File(const std::string& ARelative, const std::string& AContent = "x") const {
    const std::string path = Native(ARelative);
    std::filesystem::create_directories(PathFromUtf8(path).parent_path());
    std::ofstream(PathFromUtf8(path), std::ios::binary) << AContent;
    return path;
  }

 private:
  static void OpenToAll(const std::filesystem::path& AFolder) {
    std::error_code ignored;
    std::filesystem::permissions(AFolder, std::filesystem::perms::all, ignored);
  }

  std::string FPath;
};

#ifndef _WIN32
// Sets this process's time zone (TZ, a name of the zone database or a POSIX rule) for the
// object's life, then gives back the one it had. For a test that needs a known zone; nothing else
// may read local times meanwhile.
class TTimeZone {
 public:
  explicit TTimeZone(const char* AZone) {
    const char* saved = std::getenv("TZ");
    FHad = saved != nullptr;
    if (FHad) FBefore = saved;
    setenv("TZ", AZone, 1);
    tzset();
  }
  ~TTimeZone() {
    if (FHad) {
      setenv("TZ", FBefore.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TTimeZone(const TTimeZone&) = delete;
  TTimeZone& operator=(const TTimeZone&) = delete;

 private:
  bool FHad = false;
  std::string FBefore;
};
#endif

}  // namespace vantiso::testing
