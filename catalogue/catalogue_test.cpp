#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service/firebird_server.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TLogCapture;
using testing::TTempDir;

// Builds a service object over a temporary tree: ZKR/ is the data root, prog/ the program
// folder, and root/HOST.FDB the fallback beside the data root.
struct TCatalogue {
  TCatalogue() { std::filesystem::create_directories(tree.Path() + "prog"); }
  std::vector<std::string> Load(bool AStart = false) {
    TServerOptions options;
    options.Port = 0;
    options.DataRoot = tree.Path() + "ZKR/";
    options.RootFallbackFile = tree.Path() + "HOST.FDB";
    options.ProgramFolder = tree.Path() + "prog/";
    options.SettingsFile = tree.Path() + "vantiso.ini";
    server = std::make_unique<TFirebirdServer>(log.Proc(), options);
    if (AStart) {
      EXPECT_TRUE(server->Start());
    }
    return log.Messages();
  }
  std::string Root() const { return tree.Path() + "ZKR/"; }

  TTempDir tree;
  TLogCapture log;
  std::unique_ptr<TFirebirdServer> server;
};

using Lines = std::vector<std::string>;

TEST(Catalogue, FirstPassTakesHostFoldersOnly) {
  TCatalogue c;
  c.tree.File("ZKR/HOST/HOST.FDB");
  c.tree.File("ZKR/LOJA/HOST.FDB");
  EXPECT_EQ(c.Load(), (Lines{"Banco configurado: HOST -> " + c.Root() + "HOST/HOST.FDB",
                             "Total de bancos configurados: 1"}));
  EXPECT_EQ(c.server->DatabaseCount(), 1);
}

TEST(Catalogue, SecondPassWhenNoHostFolderHasItsFile) {
  TCatalogue c;
  c.tree.Folder("ZKR/HOST2");
  c.tree.File("ZKR/LOJA/HOST.FDB");
  c.tree.Folder("ZKR/VAZIA");
  EXPECT_EQ(c.Load(), (Lines{"Arquivo não encontrado para HOST2: " + c.Root() + "HOST2/HOST.FDB",
                             "Banco configurado: LOJA -> " + c.Root() + "LOJA/HOST.FDB",
                             "Total de bancos configurados: 1"}));
  EXPECT_TRUE(c.log.Lines()[0].IsError);
}

TEST(Catalogue, PatternIgnoresCaseAndKeepsStoredName) {
  TCatalogue c;
  c.tree.File("ZKR/host_loja/HOST.FDB");
  c.tree.File("ZKR/.HOST/HOST.FDB");  // hidden
  c.tree.File("ZKR/HOSTFILE");        // a file, not a folder
  EXPECT_EQ(c.Load(), (Lines{"Banco configurado: host_loja -> " + c.Root() + "host_loja/HOST.FDB",
                             "Total de bancos configurados: 1"}));
}

TEST(Catalogue, SettingsFileGivesServerPortAndPath) {
  TCatalogue c;
  const std::string elsewhere = c.tree.File("outro/DADOS.FDB");
  c.tree.File("ZKR/HOST/conexao.ini",
              "[CONEXAO]\nIP_SERVIDOR=  \nPORTA=0x0BEA\nRETAGUARDA=" + elsewhere + "\n");
  c.tree.File("ZKR/HOSTB/conexao.ini",
              "[conexao]\nip_servidor=db.local\nporta=$BEB\nretaguarda=\"" + c.tree.Path() +
                  "falta.fdb\"\n");
  c.tree.File("ZKR/HOSTC/HOST.FDB");
  c.tree.File("ZKR/HOSTC/conexao.ini", "[CONEXAO]\nPORTA=abc\nRETAGUARDA=\n");
  Lines lines = c.Load(true);
  auto has = [&](const std::string& AText) {
    return std::find(lines.begin(), lines.end(), AText) != lines.end();
  };
  EXPECT_TRUE(has("Banco configurado: HOST -> " + elsewhere));
  EXPECT_TRUE(has("Arquivo não encontrado para HOSTB: " + c.tree.Path() + "falta.fdb"));
  EXPECT_TRUE(has("  - HOST: localhost:3050 -> " + elsewhere));
  EXPECT_TRUE(has("  - HOSTC: localhost:3050 -> " + c.Root() + "HOSTC/HOST.FDB"));
  EXPECT_EQ(c.server->DatabaseCount(), 2);
}

TEST(Catalogue, SecondPassKeepsServerButIgnoresRetaguarda) {
  TCatalogue c;
  c.tree.File("ZKR/LOJA/HOST.FDB");
  c.tree.File("ZKR/LOJA/conexao.ini",
              "[CONEXAO]\nIP_SERVIDOR=10.0.0.9\nPORTA=3051\n"
              "RETAGUARDA=/nao/existe.fdb\n");
  Lines lines = c.Load(true);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "  - LOJA: 10.0.0.9:3051 -> " + c.Root() + "LOJA/HOST.FDB"),
            lines.end());
}

TEST(Catalogue, FallbacksWhenRootHasNothing) {
  TCatalogue c;
  c.tree.Folder("ZKR");
  EXPECT_EQ(c.Load(), (Lines{"Total de bancos configurados: 0",
                             "Nenhum banco de dados foi configurado! Verifique " + c.Root() +
                                 "HOST/HOST.FDB"}));
  EXPECT_TRUE(c.log.Lines()[1].IsError);

  TCatalogue p;
  p.tree.Folder("ZKR/VAZIA");
  const std::string beside = p.tree.File("prog/HOST.FDB");
  EXPECT_EQ(p.Load(), (Lines{"Banco padrão configurado: HOST -> " + beside,
                             "Total de bancos configurados: 1"}));
}

TEST(Catalogue, WithoutDataRoot) {
  TCatalogue none;
  EXPECT_EQ(none.Load(), (Lines{"Nenhum banco encontrado (" + none.Root() +
                                    " não existe e HOST.FDB não localizado)",
                                "Total de bancos configurados: 0"}));

  TCatalogue fallback;
  const std::string file = fallback.tree.File("HOST.FDB");
  fallback.tree.File("prog/conexao.ini", "[CONEXAO]\nIP_SERVIDOR=srv\nPORTA=3052\n");
  Lines lines = fallback.Load(true);
  EXPECT_EQ(lines[0], "Banco padrão configurado: HOST -> " + file);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  - HOST: srv:3052 -> " + file), lines.end());
}

TEST(Catalogue, StartListsDatabasesAfterItsOwnLines) {
  TCatalogue c;
  c.tree.File("ZKR/HOST/HOST.FDB");
  c.tree.File("ZKR/HOSTB/HOST.FDB");
  c.Load();
  c.log.Clear();
  ASSERT_TRUE(c.server->Start());
  Lines lines = c.log.Messages();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Servidor HTTP v1.0.0 iniciado na porta 8080");
  EXPECT_EQ(lines[1], "Origens autorizadas: *., localhost");
  EXPECT_TRUE(lines[2].starts_with("  - HOST"));
  EXPECT_TRUE(lines[3].starts_with("  - HOST"));
}

}  // namespace
}  // namespace vantiso
