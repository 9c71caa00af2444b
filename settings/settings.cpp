#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/os/file_io.h"
#include "platform/os/ini_file.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "platform/text/text.h"

namespace vantiso {

std::string TSettingsWarning::Text() const {
  return "Aviso: " + File + ", linha " + std::to_string(Line) + ": " + Subject + ": " + Problem +
         "; " + Instead;
}

std::string DefaultSettingsFile() {
  return ConfigFolder() + kPathSeparator + kConfigFolderName + kPathSeparator + "vantiso.ini";
}

std::vector<std::string> MachineSettingsFiles() {
  std::vector<std::string> files;
  for (const std::string& folder : MachineConfigFolders()) {
    files.push_back(folder + kPathSeparator + kConfigFolderName + kPathSeparator + "vantiso.ini");
  }
  return files;
}

std::vector<std::string> SettingsFiles(const std::string& AExplicitFile) {
  if (!AExplicitFile.empty()) return {AExplicitFile};
  std::vector<std::string> files = MachineSettingsFiles();
  files.push_back(DefaultSettingsFile());
  return files;
}

std::string SettingsFileProblem(const std::string& AFile) {
  if (FolderExists(AFile)) return AFile + " é uma pasta, não um arquivo de configurações";
  if (!FileExists(AFile)) return "arquivo de configurações não encontrado: " + AFile;
  std::string text;
  if (!ReadWholeFile(AFile, text)) {
    return "não foi possível ler o arquivo de configurações " + AFile + ": " +
           std::generic_category().message(errno);
  }
  return {};
}

namespace {

using TEntry = TIniFile::TEntry;
using TState = TIniFile::TEntry::TState;

// The section's name as the settings spell it ("SERVICO"); empty when it is none of theirs.
std::string_view KnownSection(std::string_view ASection) {
  for (const TSettingsKey& key : kSettingsKeys) {
    if (EqualsIgnoringAsciiCase(key.Section, ASection)) return key.Section;
  }
  return {};
}

// The section that holds AKey; empty when no section does.
std::string_view SectionOfKey(std::string_view AKey) {
  for (const TSettingsKey& key : kSettingsKeys) {
    if (EqualsIgnoringAsciiCase(key.Key, AKey)) return key.Section;
  }
  return {};
}

bool IsKnownKey(std::string_view ASection, std::string_view AKey) {
  return std::any_of(std::begin(kSettingsKeys), std::end(kSettingsKeys),
                     [&](const TSettingsKey& AKnown) {
                       return EqualsIgnoringAsciiCase(AKnown.Section, ASection) &&
                              EqualsIgnoringAsciiCase(AKnown.Key, AKey);
                     });
}

// "A, B e C".
std::string Listed(const std::vector<std::string>& AItems) {
  if (AItems.size() < 2) return Joined(AItems, "");
  const std::vector<std::string> head(AItems.begin(), AItems.end() - 1);
  return Joined(head, ", ") + " e " + AItems.back();
}

// "[SERVICO], [BANCO] e [LOGS]".
std::string KnownSectionsText() {
  std::vector<std::string> sections;
  for (const TSettingsKey& key : kSettingsKeys) {
    // Appended in steps: "[" + std::string(...) trips GCC 12's -Wrestrict at -O3 (a false
    // alarm in its inlined string insert).
    std::string header = "[";
    header += key.Section;
    header += ']';
    if (std::find(sections.begin(), sections.end(), header) == sections.end()) {
      sections.push_back(header);
    }
  }
  return Listed(sections);
}

std::string KeysOfSectionText(std::string_view ASection) {
  std::vector<std::string> keys;
  for (const TSettingsKey& key : kSettingsKeys) {
    if (key.Section == ASection) keys.emplace_back(key.Key);
  }
  return Listed(keys);
}

struct TLayer {
  std::string File;
  TIniFile Ini;
};

// A warning with the place of its file among those read, for putting them in order.
struct TPlacedWarning {
  std::size_t Layer;
  TSettingsWarning Warning;
};

// The settings files as read, and the warnings found in them.
class TReading {
 public:
  explicit TReading(const std::vector<std::string>& AFiles) {
    for (const std::string& file : AFiles) {
      if (FileExists(file)) FLayers.push_back({file, TIniFile(file)});
    }
    for (std::size_t i = 0; i < FLayers.size(); ++i) WarnAboutNames(i);
  }

  const std::vector<TLayer>& Layers() const { return FLayers; }

  // The entry whose value is used for the key, and the layer it is in: the last file that
  // sets it. Empty when none does.
  std::optional<std::pair<std::size_t, const TEntry*>> Source(std::string_view ASection,
                                                              std::string_view AKey) const {
    for (std::size_t i = FLayers.size(); i-- > 0;) {
      for (const TEntry& entry : FLayers[i].Ini.Entries()) {
        if (entry.State == TState::Read && EqualsIgnoringAsciiCase(entry.Section, ASection) &&
            EqualsIgnoringAsciiCase(entry.Key, AKey)) {
          return std::make_pair(i, &entry);
        }
      }
    }
    return std::nullopt;
  }

  // The value in use, ADefault when no file sets the key.
  std::string String(std::string_view ASection, std::string_view AKey,
                     std::string_view ADefault = {}) const {
    const auto source = Source(ASection, AKey);
    return source ? source->second->Value : std::string(ADefault);
  }

  // A whole number in AMin..AMax: an empty or absent value gives ADefault; one that is not a
  // number gives ADefault too, and one out of range the nearer end, each said.
  int Number(std::string_view ASection, std::string_view AKey, int ADefault, int AMin, int AMax) {
    const auto source = Source(ASection, AKey);
    if (!source || source->second->Value.empty()) return ADefault;
    const std::string& text = source->second->Value;
    const std::optional<int32_t> number = ParseIniInteger(text);
    const std::string range =
        AMax == std::numeric_limits<int>::max()
            ? "menor que " + std::to_string(AMin)
            : "fora do intervalo de " + std::to_string(AMin) + " a " + std::to_string(AMax);
    if (!number) {
      // Digits alone, past what 32 bits hold, are a number all the same.
      const std::string_view digits =
          std::string_view(text).substr(text.starts_with('-') || text.starts_with('+') ? 1 : 0);
      const bool tooLong = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      Warn(*source, text, tooLong ? "número grande demais" : "não é um número",
           "usando " + std::to_string(ADefault) + ", o padrão");
      return ADefault;
    }
    if (*number < AMin) {
      Warn(*source, text, range, "usando " + std::to_string(AMin) + ", o mínimo");
      return AMin;
    }
    if (*number > AMax) {
      Warn(*source, text, range, "usando " + std::to_string(AMax) + ", o máximo");
      return AMax;
    }
    return *number;
  }

  // "1" on, "0" or empty or absent off; anything else counts as on, which AOn describes, and is
  // said.
  bool Flag(std::string_view ASection, std::string_view AKey, std::string_view AOn) {
    const auto source = Source(ASection, AKey);
    if (!source) return false;
    const std::string& text = source->second->Value;
    if (text.empty() || text == "0") return false;
    if (text != "1") Warn(*source, text, "não é 0 nem 1", "usando 1, " + std::string(AOn));
    return true;
  }

  // The portal's domain: its host name when written as an address, nothing when it holds none.
  std::string Domain() {
    const auto source = Source("SERVICO", "DOMINIO_PERMITIDO");
    if (!source) return {};
    const std::string& text = source->second->Value;
    std::string domain = AsciiLower(text);
    std::vector<std::string> extras;
    if (const std::size_t scheme = domain.find("://"); scheme != std::string::npos) {
      extras.push_back("o esquema " + domain.substr(0, scheme + 3));
      domain.erase(0, scheme + 3);
    }
    std::string path;
    if (const std::size_t start = domain.find_first_of("/?#"); start != std::string::npos) {
      path = domain.substr(start);
      domain.resize(start);
    }
    if (const std::size_t port = domain.find(':'); port != std::string::npos) {
      extras.push_back("a porta " + domain.substr(port));
      domain.resize(port);
    }
    if (!path.empty()) extras.push_back("o caminho " + path);
    if (domain.starts_with("*.")) {
      extras.push_back("o curinga *.");
      domain.erase(0, 1);
    }
    // A leading "." has always meant the domain and its sub-domains, as every domain does.
    if (domain.starts_with('.')) domain.erase(0, 1);
    if (domain.ends_with('.')) {
      extras.push_back("o ponto no fim");
      while (domain.ends_with('.')) domain.pop_back();
    }
    // What a browser's origin may hold as its host (see TOriginPolicy): anything else matches no
    // page.
    const bool hostName = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!hostName) {
      if (!text.empty()) {
        Warn(*source, text, "não é um nome de domínio",
             "usando nenhum: só as páginas de localhost e 127.0.0.1");
      }
      return {};
    }
    if (!extras.empty()) {
      Warn(*source, text, "não é só um nome de domínio (tem " + Listed(extras) + ")",
           "usando " + domain);
    }
    return domain;
  }

  // Every warning, file by file in the order read, line by line.
  std::vector<TSettingsWarning> Warnings() && {
    std::stable_sort(
        FWarnings.begin(), FWarnings.end(), [](const TPlacedWarning& A, const TPlacedWarning& B) {
          return A.Layer != B.Layer ? A.Layer < B.Layer : A.Warning.Line < B.Warning.Line;
        });
    std::vector<TSettingsWarning> warnings;
    for (TPlacedWarning& placed : FWarnings) warnings.push_back(std::move(placed.Warning));
    return warnings;
  }

 private:
  void Add(std::size_t ALayer, int ALine, std::string ASubject, std::string AProblem,
           std::string AInstead) {
    FWarnings.push_back({ALayer,
                         {FLayers[ALayer].File, ALine, std::move(ASubject), std::move(AProblem),
                          std::move(AInstead)}});
  }

  // A value that could not be taken as written: the line's key with its value.
  void Warn(const std::pair<std::size_t, const TEntry*>& ASource, const std::string& AValue,
            std::string AProblem, std::string AInstead) {
    Add(ASource.first, ASource.second->Line, ASource.second->Key + "=" + AValue,
        std::move(AProblem), std::move(AInstead));
  }

  // The names a file holds that the service does not read: sections it does not know or that
  // come again, keys it does not know, keys outside a section or written twice. The key alone is
  // named, never its value: a misplaced SENHA is still a password.
  void WarnAboutNames(std::size_t ALayer) {
    const TIniFile& ini = FLayers[ALayer].Ini;
    for (const TIniFile::TSection& section : ini.Sections()) {
      const std::string header = "[" + section.Name + "]";
      if (KnownSection(section.Name).empty()) {
        Add(ALayer, section.Line, header,
            EqualsIgnoringAsciiCase(section.Name, "CONEXAO")
                ? "seção do conexao.ini da pasta de cada banco, não deste arquivo"
                : "seção desconhecida (as seções são " + KnownSectionsText() + ")",
            "ignorada com suas chaves");
      } else if (section.Repeated) {
        const auto first = std::find_if(
            ini.Sections().begin(), ini.Sections().end(),
            [&](const auto& AOther) { return EqualsIgnoringAsciiCase(AOther.Name, section.Name); });
        Add(ALayer, section.Line, header,
            "seção repetida (só a primeira, da linha " + std::to_string(first->Line) + ", é lida)",
            "ignorada com suas chaves");
      }
    }
    for (const TEntry& entry : ini.Entries()) {
      const std::string_view home = SectionOfKey(entry.Key);
      if (entry.State == TState::OutsideSection) {
        Add(ALayer, entry.Line, entry.Key,
            home.empty() ? std::string("fora de qualquer seção")
                         : "fora de qualquer seção (é da seção [" + std::string(home) + "])",
            "ignorada");
        continue;
      }
      // An unknown or repeated section is said once, for all its keys.
      const std::string_view section = KnownSection(entry.Section);
      if (entry.State == TState::InRepeatedSection || section.empty()) continue;
      if (!IsKnownKey(section, entry.Key)) {
        Add(ALayer, entry.Line, entry.Key,
            home.empty() ? "chave desconhecida em [" + std::string(section) + "] (as chaves de [" +
                               std::string(section) + "] são " + KeysOfSectionText(section) + ")"
                         : "chave da seção [" + std::string(home) + "], não de [" +
                               std::string(section) + "]",
            "ignorada");
      } else if (entry.State == TState::RepeatedKey) {
        const auto first =
            std::find_if(ini.Entries().begin(), ini.Entries().end(), [&](const TEntry& AOther) {
              return AOther.State == TState::Read &&
                     EqualsIgnoringAsciiCase(AOther.Section, entry.Section) &&
                     EqualsIgnoringAsciiCase(AOther.Key, entry.Key);
            });
        Add(ALayer, entry.Line, entry.Key,
            "repetida em [" + std::string(section) + "] (vale a da linha " +
                std::to_string(first->Line) + ")",
            "ignorada");
      }
    }
  }

  std::vector<TLayer> FLayers;
  std::vector<TPlacedWarning> FWarnings;
};

}  // namespace

TSettings LoadSettings(const std::string& AFileName) {
  return LoadSettings(std::vector<std::string>{AFileName});
}

TSettings LoadSettings(const std::vector<std::string>& AFiles) {
  TSettings settings;
  TReading reading(AFiles);
  for (const TLayer& layer : reading.Layers()) {
    settings.FilesRead.push_back(layer.File);
    if (layer.Ini.Read("BANCO", "SENHA")) settings.PasswordFile = layer.File;
  }
  settings.AllowedDomain = reading.Domain();
  settings.PortalAddress = reading.String("SERVICO", "ENDERECO_PORTAL");
  settings.MaxAnswerMiB = reading.Number("SERVICO", "LIMITE_RESPOSTA_MB", kDefaultMaxAnswerMiB,
                                         kMinMaxAnswerMiB, std::numeric_limits<int>::max());
  settings.LoopbackOnly = reading.Flag("SERVICO", "SOMENTE_LOCAL", "só conexões desta máquina");
  const std::string user = reading.String("BANCO", "USUARIO");
  if (!user.empty()) settings.DbUserName = user;
  settings.DbPassword = reading.String("BANCO", "SENHA");
  settings.ConnectionsPerDatabase = reading.Number(
      "BANCO", "CONEXOES_POR_BANCO", kDefaultConnectionsPerDatabase, 1, kMaxConnectionsPerDatabase);
  settings.LogPasswordHash = reading.String("LOGS", "SENHA_HASH");
  settings.LogToFile = reading.Flag("LOGS", "ARQUIVO", "grava o arquivo de log");
  settings.Warnings = std::move(reading).Warnings();
  return settings;
}

}  // namespace vantiso
