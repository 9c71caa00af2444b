#include "app/server_check.h"

#include <algorithm>
#include <exception>

#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_user_rights.h"
#include "platform/text/text.h"
#include "pool/connection_cache.h"
#include "service/database_users.h"
#include "service/firebird_server.h"
#include "settings/settings.h"

namespace vantiso {
namespace {

// A failure's message on one line: Firebird's messages span several.
std::string OneLine(std::string AText) {
  std::replace(AText.begin(), AText.end(), '\n', ' ');
  std::erase(AText, '\r');
  return AText;
}

// Columns padded to the widest cell, two blanks apart. A row's last cell is never padded nor
// counted, so a long failure reason ending one row does not push the cells of the others apart.
void WriteTable(std::ostream& AOut, const std::vector<std::vector<std::string>>& ARows) {
  std::vector<std::size_t> widths;
  for (const auto& row : ARows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      widths[i] = std::max(widths[i], row[i].size());
    }
  }
  for (const auto& row : ARows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
    }
    AOut << line << '\n';
  }
}

}  // namespace

TServerCheck::TServerCheck(TServerOptions AOptions) : FOptions(std::move(AOptions)) {
  AddColumn([](TFbConnection& AConnection) { return SessionDescription(AConnection); });
  AddColumn(
      [](TFbConnection& AConnection) { return WriteRightsCell(ProbeUserRights(AConnection)); });
}

bool TServerCheck::Run(std::ostream& AOut, const TLogProc& ALog) const {
  // The service object reads the settings and discovers the databases exactly as a start
  // would; it is never started, so no port is taken. What it reports as an error (a folder
  // without its database file, an unreadable conexao.ini, a settings file others may read)
  // belongs to the report; the rest of its lines go to the log as usual.
  std::vector<std::string> problems;
  const TFirebirdServer server(
      [&problems, &ALog](const std::string& AMsg, bool AIsError) {
        if (AIsError) {
          problems.push_back(AMsg);
        } else if (ALog) {
          ALog(AMsg, false);
        }
      },
      FOptions);
  const TSettings& settings = server.Settings();
  const std::vector<std::string>& files = settings.FilesRead;
  AOut << "Configurações: "
       << (files.empty() ? std::string("nenhum arquivo; valores padrão") : Joined(files, ", "))
       << '\n';
  // Who the databases are asked as, and where its password came from; never the password.
  AOut << "Usuário do banco: " << settings.DbUserName
       << (settings.DbPassword.empty() ? std::string(" (sem senha)")
                                       : " (senha de " + settings.PasswordFile + ")")
       << '\n';
  try {
    AOut << "Biblioteca cliente: " << ClientLibraryDescription() << '\n';
  } catch (const std::exception& AError) {
    problems.push_back(OneLine(AError.what()));
    problems.push_back(ClientLibraryInstallHint());
  }
  const TCatalogue& catalogue = server.Catalogue();
  std::vector<std::string> names;
  for (const auto& [name, config] : catalogue) names.push_back(name);
  std::sort(names.begin(), names.end());

  TConnectionCache connections(catalogue, nullptr,
                               {.StatementLimit = FOptions.StatementLimit,
                                .ConnectTimeout = FOptions.ConnectTimeout,
                                .RetryPause = FOptions.RetryPause});
  bool allConnected = true;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& name : names) {
    const TDatabaseConfig& config = *catalogue.Find(name);
    std::vector<std::string> row{name, config.Server + ":" + std::to_string(config.Port),
                                 config.DatabasePath};
    try {
      TConnectionLease lease = connections.Acquire(name);
      row.push_back("conectado");
      for (const TProbe& probe : FProbes) {
        try {
          row.push_back(OneLine(probe(lease.Connection())));
        } catch (const std::exception& AError) {
          row.push_back(OneLine(AError.what()));
        }
      }
    } catch (const std::exception& AError) {
      allConnected = false;
      row.push_back("falhou: " + OneLine(AError.what()));
    }
    rows.push_back(std::move(row));
  }
  WriteTable(AOut, rows);
  for (const std::string& problem : problems) AOut << problem << '\n';
  if (catalogue.Empty() && problems.empty()) AOut << "Nenhum banco de dados encontrado\n";
  return allConnected && problems.empty() && !catalogue.Empty();
}

}  // namespace vantiso
