/*
 * Runs DiscoverDatabases against real temporary folder trees and checks which databases it
 * catalogues, in what order it looks for them and what it logs. A test lays out files in a TTree,
 * calls Discover, and compares the flattened result of EntriesOf and often the full list of log
 * messages, so the wording and order of those lines are held fixed too. The tree's log keeps
 * growing across calls, which is why a new scenario gets a new TTree. IsThisMachine and
 * LogDatabaseList are tested directly.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TLogCapture;
using testing::TTempDir;

// Discovery over a temporary tree: ZKR/ is the data root, prog/ the program folder, cwd/ the
// current folder, and root/HOST.FDB the fallback beside the data root.
struct TTree {
  // Only prog/ exists from the start. ZKR/ and cwd/ appear when a test puts something in them, so
  // a test that leaves ZKR/ out exercises the case of a missing data root.
  TTree() { std::filesystem::create_directories(tree.Path() + "prog"); }
  TCatalogue Discover() {
    TCatalogueOptions options;
    options.DataRoot = Root();
    options.RootFallbackFile = At("HOST.FDB");
    options.ProgramFolder = At("prog/");
    options.CurrentFolder = At("cwd/");
    options.Credentials = {"LEITOR", "segredo"};
    return DiscoverDatabases(options, log.Proc());
  }
  std::string Root() const { return At("ZKR/"); }
  // A path in the tree, with the separators the catalogue writes.
  std::string At(const std::string& ARelative) const { return tree.Native(ARelative); }

  TTempDir tree;
  TLogCapture log;
};

using Lines = std::vector<std::string>;
// Name -> "server:port -> path", the whole catalogue as data.
using Entries = std::map<std::string, std::string>;

// The sorted map makes the comparison independent of the catalogue's unordered iteration.
Entries EntriesOf(const TCatalogue& ACatalogue) {
  Entries out;
  for (const auto& [name, config] : ACatalogue) {
    out[name] = config.Server + ":" + std::to_string(config.Port) + " -> " + config.DatabasePath;
  }
  return out;
}

// LOJA has a HOST.FDB as well, but one usable HOST* folder is enough to keep the second pass from
// running, so LOJA is neither catalogued nor logged.
TEST(Catalogue, FirstPassTakesHostFoldersOnly) {
  TTree t;
  t.tree.File("ZKR/HOST/HOST.FDB");
  t.tree.File("ZKR/LOJA/HOST.FDB");
  const TCatalogue catalogue = t.Discover();
  EXPECT_EQ(EntriesOf(catalogue),
            (Entries{{"HOST", "localhost:3050 -> " + t.At("ZKR/HOST/HOST.FDB")}}));
  EXPECT_EQ(t.log.Messages(), (Lines{"Banco configurado: HOST -> " + t.At("ZKR/HOST/HOST.FDB"),
                                     "Total de bancos configurados: 1"}));
  // The service's credentials go with every entry.
  ASSERT_NE(catalogue.Find("HOST"), nullptr);
  EXPECT_EQ(catalogue.Find("HOST")->UserName, "LEITOR");
  EXPECT_EQ(catalogue.Find("HOST")->Password, "segredo");
  // Names compare exactly.
  EXPECT_EQ(catalogue.Find("host"), nullptr);
}

// HOST2 matches the pattern but has no file, so the first pass ends with nothing and any
// sub-folder may qualify. VAZIA, without a file, is skipped silently: the exact message list would
// show a line for it.
TEST(Catalogue, SecondPassWhenNoHostFolderHasItsFile) {
  TTree t;
  t.tree.Folder("ZKR/HOST2");
  t.tree.File("ZKR/LOJA/HOST.FDB");
  t.tree.Folder("ZKR/VAZIA");
  EXPECT_EQ(EntriesOf(t.Discover()),
            (Entries{{"LOJA", "localhost:3050 -> " + t.At("ZKR/LOJA/HOST.FDB")}}));
  EXPECT_EQ(t.log.Messages(),
            (Lines{"Arquivo não encontrado para HOST2: " + t.At("ZKR/HOST2/HOST.FDB"),
                   "Banco configurado: LOJA -> " + t.At("ZKR/LOJA/HOST.FDB"),
                   "Total de bancos configurados: 1"}));
  EXPECT_TRUE(t.log.Lines()[0].IsError);
}

// The key must keep the folder's own spelling, because Find is case-sensitive.
TEST(Catalogue, PatternIgnoresCaseAndKeepsStoredName) {
  TTree t;
  t.tree.File("ZKR/host_loja/HOST.FDB");
  t.tree.File("ZKR/.HOST/HOST.FDB");  // hidden
  t.tree.File("ZKR/HOSTFILE");        // a file, not a folder
  EXPECT_EQ(EntriesOf(t.Discover()),
            (Entries{{"host_loja", "localhost:3050 -> " + t.At("ZKR/host_loja/HOST.FDB")}}));
}

TEST(Catalogue, SettingsFileGivesServerPortAndPath) {
  TTree t;
  const std::string elsewhere = t.tree.File("outro/DADOS.FDB");
  // A blank server falls back to localhost. 0x0BEA is 11*256 + 14*16 + 10 = 3050, and the path
  // leads out of the database folder.
  t.tree.File("ZKR/HOST/conexao.ini",
              "[CONEXAO]\nIP_SERVIDOR=  \nPORTA=0x0BEA\nRETAGUARDA=" + elsewhere + "\n");
  // $BEB is 3051, which differs from the default port and so shows that the hexadecimal value was
  // really read. Section and keys are in lower case, and the quotes around the path must not end
  // up in it.
  t.tree.File("ZKR/HOSTB/conexao.ini",
              "[conexao]\nip_servidor=db.local\nporta=$BEB\nretaguarda=\"" + t.tree.Path() +
                  "falta.fdb\"\n");
  t.tree.File("ZKR/HOSTC/HOST.FDB");
  // A port that is not a number gives 3050, and an empty RETAGUARDA gives the folder's own
  // HOST.FDB.
  t.tree.File("ZKR/HOSTC/conexao.ini", "[CONEXAO]\nPORTA=abc\nRETAGUARDA=\n");
  t.tree.File("ZKR/HOSTD/HOST.FDB");
  t.tree.File("ZKR/HOSTD/conexao.ini", "[CONEXAO]\nIP_SERVIDOR=db.local\nPORTA=$BEB\n");
  // A loopback address is this machine, so here the file is looked for, and its absence keeps
  // HOSTE out of the catalogue. HOSTB names the same missing file on another server and stays in.
  t.tree.File("ZKR/HOSTE/conexao.ini",
              "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nRETAGUARDA=" + t.tree.Path() + "falta.fdb\n");
  // HOSTB's file lives on db.local, which this machine cannot look into: catalogued as it stands.
  EXPECT_EQ(EntriesOf(t.Discover()),
            (Entries{{"HOST", "localhost:3050 -> " + elsewhere},
                     {"HOSTB", "db.local:3051 -> " + t.At("falta.fdb")},
                     {"HOSTC", "localhost:3050 -> " + t.At("ZKR/HOSTC/HOST.FDB")},
                     {"HOSTD", "db.local:3051 -> " + t.At("ZKR/HOSTD/HOST.FDB")}}));
  EXPECT_TRUE(t.log.Contains("Banco configurado: HOSTB -> " + t.At("falta.fdb") +
                             " (arquivo no servidor db.local, não verificado daqui)"));
  EXPECT_TRUE(t.log.Contains("Arquivo não encontrado para HOSTE: " + t.At("falta.fdb")));
}

TEST(Catalogue, ThisMachineByNameOrAddress) {
  const std::vector<std::string> names = {"caixa01.loja.local"};
  const std::vector<std::string> addresses = {"192.168.0.5", "fe80::1"};
  const struct {
    const char* Server;
    bool Local;
  } cases[] = {
      {"localhost", true},
      {" LocalHost ", true},
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"::1", true},
      {"[::1]", true},
      {"192.168.0.5", true},
      {"FE80::1", true},
      {"caixa01.loja.local", true},
      {"CAIXA01", true},
      {"caixa01.outra", false},
      {"192.168.0.6", false},
      {"128.0.0.1", false},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"db.local", false},
      {"caixa0", false},
      {"192.0.2.10", false},
      {"localhost.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsThisMachine(c.Server, names, addresses), c.Local) << c.Server;
  }
  // A name of one label is compared with the server's first label, an address never is.
  EXPECT_TRUE(IsThisMachine("caixa01.loja.local", {"caixa01"}, {}));
  EXPECT_FALSE(IsThisMachine("10.0.0.9", {"10"}, {}));
}

#ifndef _WIN32
// A file this process may not look at (a database in the server's own folder) is catalogued with
// the reason its file was not checked; a superuser can look everywhere, so this runs as another.
TEST(Catalogue, AFileThatCannotBeLookedAtIsCatalogued) {
  if (geteuid() == 0) GTEST_SKIP() << "a superuser may look at every file";
  TTree t;
  const std::string hidden = t.tree.File("fechada/HOST.FDB");
  t.tree.File("ZKR/HOST/conexao.ini", "[CONEXAO]\nRETAGUARDA=" + hidden + "\n");
  // Without search permission on the folder, looking at the file inside fails for lack of
  // permission, which discovery must tell apart from a file that is not there.
  ASSERT_EQ(chmod(t.At("fechada").c_str(), 0), 0);
  EXPECT_EQ(EntriesOf(t.Discover()), (Entries{{"HOST", "localhost:3050 -> " + hidden}}));
  // Gives access back, since the folder's contents could not be deleted while its mode is 0. The
  // expectation before it does not end the test on failure, so this line is still reached.
  chmod(t.At("fechada").c_str(), 0700);
  EXPECT_TRUE(t.log.Contains("Banco configurado: HOST -> " + hidden +
                             " (sem permissão para ver o arquivo daqui, não verificado)"));
}
#endif

// Omega is not in the Western one-byte code pages, so a conversion through one of them would lose
// the second name. The first also takes a non-ASCII path through conexao.ini.
TEST(Catalogue, NamesOutsideAsciiAreListedAndRead) {
  TTree t;
  const std::string elsewhere = t.tree.File("dados/Ação.FDB");
  t.tree.File("ZKR/HOST_São/conexao.ini", "[CONEXAO]\nRETAGUARDA=" + elsewhere + "\n");
  t.tree.File("ZKR/HOST_Ωmega/HOST.FDB");
  EXPECT_EQ(EntriesOf(t.Discover()),
            (Entries{{"HOST_São", "localhost:3050 -> " + elsewhere},
                     {"HOST_Ωmega", "localhost:3050 -> " + t.At("ZKR/HOST_Ωmega/HOST.FDB")}}));
}

// A second-pass folder is chosen for the HOST.FDB it holds, so that file stays the path whatever
// RETAGUARDA says, while server and port still come from the settings.
TEST(Catalogue, SecondPassKeepsServerButIgnoresRetaguarda) {
  TTree t;
  t.tree.File("ZKR/LOJA/HOST.FDB");
  t.tree.File("ZKR/LOJA/conexao.ini",
              "[CONEXAO]\nIP_SERVIDOR=10.0.0.9\nPORTA=3051\n"
              "RETAGUARDA=/nao/existe.fdb\n");
  EXPECT_EQ(EntriesOf(t.Discover()),
            (Entries{{"LOJA", "10.0.0.9:3051 -> " + t.At("ZKR/LOJA/HOST.FDB")}}));
}

// An existing but empty data root logs the total first and the error after it; a missing root,
// tested below, logs the reason first.
TEST(Catalogue, FallbacksWhenRootHasNothing) {
  TTree empty;
  empty.tree.Folder("ZKR");
  EXPECT_TRUE(empty.Discover().Empty());
  EXPECT_EQ(empty.log.Messages(), (Lines{"Total de bancos configurados: 0",
                                         "Nenhum banco de dados foi configurado! Verifique " +
                                             empty.At("ZKR/HOST/HOST.FDB")}));
  EXPECT_TRUE(empty.log.Lines()[1].IsError);

  TTree beside;
  beside.tree.Folder("ZKR/VAZIA");
  // The program folder's file is catalogued as HOST although no folder of that name exists.
  const std::string file = beside.tree.File("prog/HOST.FDB");
  EXPECT_EQ(EntriesOf(beside.Discover()), (Entries{{"HOST", "localhost:3050 -> " + file}}));
  EXPECT_EQ(beside.log.Messages(), (Lines{"Banco padrão configurado: HOST -> " + file,
                                          "Total de bancos configurados: 1"}));
}

TEST(Catalogue, WithoutDataRoot) {
  TTree none;
  EXPECT_TRUE(none.Discover().Empty());
  EXPECT_EQ(none.log.Messages(), (Lines{"Nenhum banco encontrado (" + none.Root() +
                                            " não existe e HOST.FDB não localizado)",
                                        "Total de bancos configurados: 0"}));

  // The fallback beside the data root, with the program folder's connection settings.
  TTree fallback;
  const std::string file = fallback.tree.File("HOST.FDB");
  // The settings come from prog/ while the database file lies elsewhere: path and connection
  // settings have separate sources in this case.
  fallback.tree.File("prog/conexao.ini", "[CONEXAO]\nIP_SERVIDOR=srv\nPORTA=3052\n");
  EXPECT_EQ(EntriesOf(fallback.Discover()), (Entries{{"HOST", "srv:3052 -> " + file}}));
  EXPECT_EQ(fallback.log.Messages()[0], "Banco padrão configurado: HOST -> " + file);

  // The program folder comes first, the current folder last.
  TTree order;
  order.tree.File("HOST.FDB");
  // With both files present, the entry shows which place is looked at first.
  const std::string own = order.tree.File("prog/HOST.FDB");
  EXPECT_EQ(EntriesOf(order.Discover()), (Entries{{"HOST", "localhost:3050 -> " + own}}));
  TTree current;
  const std::string cwd = current.tree.File("cwd/HOST.FDB");
  EXPECT_EQ(EntriesOf(current.Discover()), (Entries{{"HOST", "localhost:3050 -> " + cwd}}));
}

TEST(Catalogue, DatabaseListLinesNameServerPortAndPath) {
  TTree t;
  t.tree.File("ZKR/HOST/HOST.FDB");
  const TCatalogue catalogue = t.Discover();
  // Discover has already written its own lines to this log; without clearing, the exact comparison
  // would include them.
  t.log.Clear();
  LogDatabaseList(catalogue, t.log.Proc());
  EXPECT_EQ(t.log.Messages(), (Lines{"  - HOST: localhost:3050 -> " + t.At("ZKR/HOST/HOST.FDB")}));
}

}  // namespace
}  // namespace vantiso
