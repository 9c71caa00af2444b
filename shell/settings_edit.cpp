#include "shell/settings_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/failure.h"
#include "platform/text/text.h"

namespace vantiso {
namespace {

std::string_view TrimBlanks(std::string_view AText) {
  std::size_t begin = 0, end = AText.size();
  while (begin < end && (AText[begin] == ' ' || AText[begin] == '\t')) ++begin;
  while (end > begin && (AText[end - 1] == ' ' || AText[end - 1] == '\t' ||
                         AText[end - 1] == '\r' || AText[end - 1] == '\n'))
    --end;
  return AText.substr(begin, end - begin);
}

// The lines of AText, each with its break (the last one may have none).
std::vector<std::string_view> SplitKeepingBreaks(std::string_view AText) {
  std::vector<std::string_view> lines;
  while (!AText.empty()) {
    std::size_t eol = AText.find('\n');
    std::size_t length = eol == std::string_view::npos ? AText.size() : eol + 1;
    lines.push_back(AText.substr(0, length));
    AText.remove_prefix(length);
  }
  return lines;
}

// The section a header line opens, lower-cased; nothing when the line is no header.
std::optional<std::string> SectionOf(std::string_view ALine) {
  std::string_view line = TrimBlanks(ALine);
  if (line.empty() || line[0] != '[') return std::nullopt;
  std::size_t close = line.find(']');
  std::string_view name =
      line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return AsciiLower(TrimBlanks(name));
}

bool IsKeyLine(std::string_view ALine, const std::string& AKeyLower) {
  std::string_view line = TrimBlanks(ALine);
  if (line.empty() || line[0] == ';') return false;
  std::size_t eq = line.find('=');
  return eq != std::string_view::npos && AsciiLower(TrimBlanks(line.substr(0, eq))) == AKeyLower;
}

bool IsEntry(std::string_view ALine) {
  std::string_view line = TrimBlanks(ALine);
  return !line.empty() && line[0] != ';';
}

std::string SystemMessage(int AError) { return std::strerror(AError); }

[[noreturn]] void Fail(const std::string& APath, int AError) {
  throw TFailure(APath + ": " + SystemMessage(AError));
}

// Closes a descriptor on every path.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int AFd) : FFd(AFd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return FFd; }
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

}  // namespace

std::string WithIniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                         std::string_view AValue) {
  const std::string sectionLower = AsciiLower(TrimBlanks(ASection));
  const std::string keyLower = AsciiLower(TrimBlanks(AKey));
  const std::vector<std::string_view> lines = SplitKeepingBreaks(AText);
  const std::size_t firstBreak = AText.find('\n');
  const std::string lineEnd =
      firstBreak != std::string_view::npos && firstBreak > 0 && AText[firstBreak - 1] == '\r'
          ? "\r\n"
          : "\n";
  const std::string entry = std::string(AKey) + "=" + std::string(AValue);

  // Where the section's first occurrence begins and where its last entry stands.
  std::optional<std::size_t> header;
  std::size_t lastEntry = 0;
  std::optional<std::size_t> keyLine;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto section = SectionOf(lines[i])) {
      if (inside) break;
      if (*section == sectionLower && !header) {
        header = i;
        lastEntry = i;
        inside = true;
      }
      continue;
    }
    if (!inside) continue;
    if (IsKeyLine(lines[i], keyLower)) {
      keyLine = i;
      break;
    }
    if (IsEntry(lines[i])) lastEntry = i;
  }

  auto breakOf = [&](std::string_view ALine) -> std::string {
    if (ALine.size() >= 2 && ALine.substr(ALine.size() - 2) == "\r\n") return "\r\n";
    if (!ALine.empty() && ALine.back() == '\n') return "\n";
    return "";
  };

  std::string out;
  out.reserve(AText.size() + entry.size() + ASection.size() + 8);
  if (keyLine) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == *keyLine) {
        out += entry;
        out += breakOf(lines[i]);
      } else {
        out += lines[i];
      }
    }
    return out;
  }
  if (header) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out += lines[i];
      if (i == lastEntry) {
        if (breakOf(lines[i]).empty()) out += lineEnd;
        out += entry;
        out += i + 1 < lines.size() ? lineEnd : breakOf(lines[i]);
      }
    }
    return out;
  }
  out = AText;
  if (!out.empty() && out.back() != '\n') out += lineEnd;
  out += "[" + std::string(ASection) + "]" + lineEnd + entry + lineEnd;
  return out;
}

void WriteIniValue(const std::string& AFileName, std::string_view ASection, std::string_view AKey,
                   std::string_view AValue) {
  namespace fs = std::filesystem;
  const fs::path file(AFileName);
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    bool existed = fs::is_directory(folder, error);
    if (!existed) {
      fs::create_directories(folder, error);
      if (error) throw TFailure(folder.string() + ": " + error.message());
      // The folder holds the database password too.
      fs::permissions(folder, fs::perms::owner_all, error);
    }
  }

  std::string old;
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat info {};
  if (::stat(AFileName.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
    std::ifstream in(AFileName, std::ios::binary);
    if (!in) Fail(AFileName, errno);
    old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(AFileName, errno);
  } else if (errno != ENOENT) {
    Fail(AFileName, errno);
  }
  const std::string text = WithIniValue(old, ASection, AKey, AValue);

  std::string temporary = AFileName + ".XXXXXX";
  TFileDescriptor fd(::mkstemp(temporary.data()));
  if (fd.Get() < 0) Fail(temporary, errno);
  bool renamed = false;
  struct TRemoveUnlessRenamed {
    const std::string& Path;
    const bool& Renamed;
    ~TRemoveUnlessRenamed() {
      if (!Renamed) ::unlink(Path.c_str());
    }
  } cleanup{temporary, renamed};

  if (::fchmod(fd.Get(), mode) != 0) Fail(temporary, errno);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd.Get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(temporary, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) Fail(temporary, errno);
  if (::close(fd.Release()) != 0) Fail(temporary, errno);
  if (::rename(temporary.c_str(), AFileName.c_str()) != 0) Fail(AFileName, errno);
  renamed = true;
}

}  // namespace vantiso
