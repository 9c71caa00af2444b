// The INI rules: any text reads without harm, the integer rule never throws, and a value set by
// WithIniValue reads back through the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantiso;
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  const TIniFile ini = TIniFile::FromText(text);
  // What a database folder's conexao.ini gives.
  ini.ReadString("CONEXAO", "IP_SERVIDOR", "localhost");
  ini.ReadInteger("CONEXAO", "PORTA", 3050);
  ini.ReadString("CONEXAO", "RETAGUARDA", "");

  // A plain value always reads back; the text around it is the fuzzer's.
  const std::string value = "v" + std::to_string(ASize);
  const std::string changed = WithIniValue(text, "LOGS", "SENHA_HASH", value);
  if (TIniFile::FromText(changed).ReadString("LOGS", "SENHA_HASH", "") != value) std::abort();
  return 0;
}
