// vantiso-microbench: the pieces of the query path on their own, with Google Benchmark. The JSON
// writer and the statement guard need nothing else. The row encoder needs rows from a real query,
// so with a database path (the benchmark fixture) it walks the 10,000-row statement and times only
// the encoder's calls; the fetch on its own and the fetch with the encoder show how the row loop's
// time divides.
//
//   vantiso-microbench [Google Benchmark flags] [database path]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/json/json_writer.h"
#include "service/row_encoder.h"
#include "service/sql_guard.h"
#include "testing/fb_fixture.h"

namespace vantiso::bench {
namespace {

std::string& DatabasePath() {
  static std::string path;
  return path;
}

const char* const kRowsSql =
    "SELECT ID, CODIGO_BARRAS, VALOR, QUANTIDADE, CUSTO, PESO, DESCRICAO, REFERENCIA, ATIVO, "
    "EMISSAO, LANCAMENTO FROM MOVIMENTO WHERE ID <= 10000";

// ---------------------------------------------------------------------------------------------
// JSON writer

// One synthetic back-office row, as the encoder hands its values to the writer.
struct TSampleRow {
  int32_t Id;
  int64_t Code;
  double Value;
  double Quantity;
  double Cost;
  std::string Description;  // Windows-1252
  std::string Reference;
  bool Active;
  std::string Stamp;
};

std::vector<TSampleRow> SampleRows(int ACount) {
  // Windows-1252 bytes of "Café", "Açúcar", "Pão", "Feijão", "Óleo", "Maçã".
  const std::vector<std::string> words = {"Caf\xe9 torrado 500 g",
                                          "A\xe7\xfa"
                                          "car cristal 1 kg",
                                          "P\xe3o de queijo congelado",
                                          "Feij\xe3o carioca 1 kg",
                                          "\xd3leo de soja 900 ml",
                                          "Ma\xe7\xe3 gala kg"};
  std::vector<TSampleRow> rows;
  for (int i = 1; i <= ACount; ++i) {
    rows.push_back({i, 7890000000000LL + i * 37, (i % 9973) * 1.25 + 0.99, (i % 500) / 8.0,
                    i * 0.3333333333333333, words[static_cast<std::size_t>(i) % words.size()],
                    "REF" + std::to_string(100000 + i), i % 3 != 0,
                    "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 08:3" +
                        std::to_string(i % 10) + ":00"});
  }
  return rows;
}

void WriteRows(TJsonWriter& AJson, const std::vector<TSampleRow>& ARows) {
  AJson.BeginArray();
  for (const TSampleRow& row : ARows) {
    AJson.BeginObject();
    AJson.Key("ID");
    AJson.Int(row.Id);
    AJson.Key("CODIGO_BARRAS");
    AJson.Int(row.Code);
    AJson.Key("VALOR");
    AJson.Double(row.Value);
    AJson.Key("QUANTIDADE");
    AJson.Double(row.Quantity);
    AJson.Key("CUSTO");
    AJson.Double(row.Cost);
    AJson.Key("PESO");
    AJson.Null();
    AJson.Key("DESCRICAO");
    AJson.StringWin1252(row.Description);
    AJson.Key("REFERENCIA");
    AJson.StringWin1252(row.Reference);
    AJson.Key("ATIVO");
    AJson.Bool(row.Active);
    AJson.Key("LANCAMENTO");
    AJson.String(row.Stamp);
    AJson.EndObject();
  }
  AJson.EndArray();
}

void BM_JsonWriterRows(benchmark::State& AState) {
  const std::vector<TSampleRow> rows = SampleRows(1000);
  std::string out;
  int64_t bytes = 0;
  for (auto _ : AState) {
    out.clear();
    TJsonWriter json(out);
    WriteRows(json, rows);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<int64_t>(out.size());
  }
  AState.SetBytesProcessed(bytes);
  AState.SetItemsProcessed(AState.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_JsonWriterRows);

void BM_JsonWriterDouble(benchmark::State& AState) {
  std::string out;
  int64_t bytes = 0;
  for (auto _ : AState) {
    out.clear();
    TJsonWriter json(out);
    json.BeginArray();
    for (int i = 1; i <= 1000; ++i) json.Double(i * 1.01 + 0.005);
    json.EndArray();
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<int64_t>(out.size());
  }
  AState.SetBytesProcessed(bytes);
  AState.SetItemsProcessed(AState.iterations() * 1000);
}
BENCHMARK(BM_JsonWriterDouble);

void BM_JsonWriterWin1252Text(benchmark::State& AState) {
  const std::string text =
      "Observa\xe7\xe3o: entregar no dep\xf3sito central, "
      "ap\xf3s as 14h";
  std::string out;
  int64_t bytes = 0;
  for (auto _ : AState) {
    out.clear();
    TJsonWriter json(out);
    json.BeginArray();
    for (int i = 0; i < 1000; ++i) json.StringWin1252(text);
    json.EndArray();
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<int64_t>(out.size());
  }
  AState.SetBytesProcessed(bytes);
  AState.SetItemsProcessed(AState.iterations() * 1000);
}
BENCHMARK(BM_JsonWriterWin1252Text);

// ---------------------------------------------------------------------------------------------
// Statement guard

// A report's statement with block comments; a "--" comment would cut the rest of the text away.
void BM_CheckReadOnlySelect(benchmark::State& AState) {
  const std::string sql =
      "SELECT /* vendas do m\xc3\xaas por cliente */ v.ID, v.EMISSAO, c.NOME AS CLIENTE, v.TOTAL, "
      "v.DESCONTO,\n"
      "       /* l\xc3\xadquido */ v.TOTAL - v.DESCONTO AS LIQUIDO, v.OBSERVACAO\n"
      "  FROM VENDAS v JOIN CLIENTES c ON c.ID = v.CLIENTE_ID\n"
      " WHERE v.EMISSAO BETWEEN '2024-01-01' AND '2024-01-31' AND v.CANCELADA = FALSE\n"
      " ORDER BY v.EMISSAO DESC";
  for (auto _ : AState) {
    auto refusal = CheckReadOnlySelect(sql);
    benchmark::DoNotOptimize(refusal);
    if (refusal) AState.SkipWithError(refusal->c_str());
  }
  AState.SetBytesProcessed(AState.iterations() * static_cast<int64_t>(sql.size()));
  AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_CheckReadOnlySelect);

// ---------------------------------------------------------------------------------------------
// Row encoder, on the fixture's rows

class TFixtureConnection {
 public:
  TFixtureConnection() {
    const TFbCredentials credentials = FbTestCredentials();
    TFbConnectionParams params;
    params.Database = DatabasePath();
    params.UserName = credentials.UserName;
    params.Password = credentials.Password;
    FConnection = std::make_unique<TFbConnection>(params, std::chrono::seconds(30));
    FConnection->Connect();
  }
  TFbConnection& Get() { return *FConnection; }

 private:
  std::unique_ptr<TFbConnection> FConnection;
};

// Times only EncodeCurrentRow; the fetch between rows is left out of the clock.
void BM_RowEncoder(benchmark::State& AState) {
  if (DatabasePath().empty()) {
    AState.SkipWithError("no database path given");
    return;
  }
  TFixtureConnection connection;
  std::string out;
  int64_t bytes = 0;
  int64_t rows = 0;
  for (auto _ : AState) {
    TFbQuery query(connection.Get());
    query.Open(kRowsSql);
    TRowEncoder encoder(query);
    out.clear();
    TJsonWriter json(out);
    json.BeginArray();
    std::chrono::steady_clock::duration encoding{};
    while (!query.Eof()) {
      const auto started = std::chrono::steady_clock::now();
      encoder.EncodeCurrentRow(json);
      encoding += std::chrono::steady_clock::now() - started;
      ++rows;
      query.Next();
    }
    json.EndArray();
    AState.SetIterationTime(std::chrono::duration<double>(encoding).count());
    bytes += static_cast<int64_t>(out.size());
  }
  AState.SetBytesProcessed(bytes);
  AState.SetItemsProcessed(rows);
}
BENCHMARK(BM_RowEncoder)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The rows fetched and walked, no value read: what the row loop costs before any encoding.
void BM_FetchOnly(benchmark::State& AState) {
  if (DatabasePath().empty()) {
    AState.SkipWithError("no database path given");
    return;
  }
  TFixtureConnection connection;
  for (auto _ : AState) {
    TFbQuery query(connection.Get());
    query.Open(kRowsSql);
    while (!query.Eof()) query.Next();
  }
  AState.SetItemsProcessed(AState.iterations() * 10000);
}
BENCHMARK(BM_FetchOnly)->Iterations(20)->Unit(benchmark::kMillisecond);

// The service's row loop without HTTP: fetch and encode into one buffer.
void BM_FetchAndEncode(benchmark::State& AState) {
  if (DatabasePath().empty()) {
    AState.SkipWithError("no database path given");
    return;
  }
  TFixtureConnection connection;
  std::string out;
  int64_t bytes = 0;
  for (auto _ : AState) {
    TFbQuery query(connection.Get());
    query.Open(kRowsSql);
    TRowEncoder encoder(query);
    out.clear();
    TJsonWriter json(out);
    json.BeginArray();
    while (!query.Eof()) {
      encoder.EncodeCurrentRow(json);
      query.Next();
    }
    json.EndArray();
    bytes += static_cast<int64_t>(out.size());
  }
  AState.SetBytesProcessed(bytes);
  AState.SetItemsProcessed(AState.iterations() * 10000);
}
BENCHMARK(BM_FetchAndEncode)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantiso::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [database path]\n", argv[0]);
    return 2;
  }
  if (argc == 2) vantiso::bench::DatabasePath() = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
