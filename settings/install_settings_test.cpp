#include "settings/install_settings.h"

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/os/ini_file.h"

namespace vantiso {
namespace {

// A first install writes what it is given, and SOMENTE_LOCAL=1 unless told otherwise.
TEST(InstallSettings, AFirstInstallWritesTheGivenValuesAndListensLocally) {
  const std::string values = InstallValuesText({{"SENHA_BANCO", "s3nh@;\"x"},
                                                {"DOMINIO_PERMITIDO", "portal.exemplo.com.br"},
                                                {"USUARIO_BANCO", "LEITOR"},
                                                {"ENDERECO_PORTAL", ""},
                                                {"SENHA_HASH_LOG", "a\nb"}});
  // In the options' order; empty values and values with a line break are not given.
  EXPECT_EQ(values,
            "DOMINIO_PERMITIDO=portal.exemplo.com.br\nUSUARIO_BANCO=LEITOR\n"
            "SENHA_BANCO=s3nh@;\"x\n");
  const TInstalledSettings installed = WithInstallValues("", values);
  const TIniFile ini = TIniFile::FromText(installed.Text);
  EXPECT_EQ(ini.ReadString("SERVICO", "DOMINIO_PERMITIDO", ""), "portal.exemplo.com.br");
  EXPECT_EQ(ini.ReadString("BANCO", "USUARIO", ""), "LEITOR");
  EXPECT_EQ(ini.ReadString("BANCO", "SENHA", ""), "s3nh@;\"x");
  EXPECT_EQ(ini.ReadString("SERVICO", "SOMENTE_LOCAL", ""), "1");
  EXPECT_EQ(installed.Keys,
            (std::vector<std::string>{"[SERVICO] DOMINIO_PERMITIDO", "[BANCO] USUARIO",
                                      "[BANCO] SENHA", "[SERVICO] SOMENTE_LOCAL"}));
}

// An upgrade changes only the keys given again; the administrator's own lines and an earlier
// SOMENTE_LOCAL=0 stay.
TEST(InstallSettings, AnUpgradeChangesOnlyWhatIsGivenAgain) {
  const std::string before =
      "; escrito pelo administrador\r\n[SERVICO]\r\nDOMINIO_PERMITIDO=antigo.test\r\n"
      "SOMENTE_LOCAL=0\r\n[BANCO]\r\nSENHA=antiga\r\n";
  const TInstalledSettings upgraded = WithInstallValues(before, "SENHA_BANCO=nova\n");
  EXPECT_EQ(upgraded.Text,
            "; escrito pelo administrador\r\n[SERVICO]\r\nDOMINIO_PERMITIDO=antigo.test\r\n"
            "SOMENTE_LOCAL=0\r\n[BANCO]\r\nSENHA=nova\r\n");
  EXPECT_EQ(upgraded.Keys, std::vector<std::string>{"[BANCO] SENHA"});
  // Nothing given: nothing changes.
  EXPECT_EQ(WithInstallValues(before, "").Text, before);
  // SOMENTE_LOCAL=0 given on a first install: the service listens on the network.
  EXPECT_EQ(TIniFile::FromText(WithInstallValues("", "SOMENTE_LOCAL=0\n").Text)
                .ReadString("SERVICO", "SOMENTE_LOCAL", ""),
            "0");
}

TEST(InstallSettings, AnUnknownOptionIsRefusedByName) {
  try {
    WithInstallValues("", "DOMINIO=portal.test\n");
    FAIL() << "an unknown option was accepted";
  } catch (const TFailure& e) {
    EXPECT_NE(std::string(e.what()).find("DOMINIO"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vantiso
