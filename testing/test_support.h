// Helpers shared by the tests: a thread-safe capture of log lines and a temporary folder that is
// removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"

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

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantiso-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern + "/";
    // The database server runs as another user and must reach files created here.
    chmod(pattern.c_str(), 0777);
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // With a trailing "/".
  const std::string& Path() const { return FPath; }
  std::string Folder(const std::string& AName) const {
    std::filesystem::create_directories(FPath + AName);
    chmod((FPath + AName).c_str(), 0777);
    return FPath + AName + "/";
  }
  std::string File(const std::string& ARelative, const std::string& AContent = "x") const {
    const std::string path = FPath + ARelative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << AContent;
    return path;
  }

 private:
  std::string FPath;
};

}  // namespace vantiso::testing
