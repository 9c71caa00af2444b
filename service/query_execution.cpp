// ExecuteQuery runs one accepted statement against one catalogue database on a leased
// connection, and writes its rows, at most MaxRows, straight into the answer as a JSON array.
#include <algorithm>
#include <chrono>
#include <string>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/json/json_writer.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "service/firebird_server.h"
#include "service/row_encoder.h"

namespace vantiso {

namespace {

// Makes room in the answer for the rows still to come, estimated from the ARows already in it
// (from AStart on): up to sixteen times as many, at most AMaxRows in all, a quarter more for rows
// longer than these, and never more than 64 MiB at once. Grown by doubling instead, a 3 MB
// answer is copied a dozen times into fresh memory; room reserved and never written costs no
// resident memory.
void ReserveForRows(std::string& AOut, std::size_t AStart, int ARows, int AMaxRows) {
  constexpr std::size_t kMostAtOnce = 64u << 20;
  const std::size_t perRow = (AOut.size() - AStart) / static_cast<std::size_t>(ARows);
  const auto expected = static_cast<std::size_t>(std::min(AMaxRows, ARows * 16));
  const std::size_t wanted =
      AStart + std::min(perRow * expected / 4 * 5, AOut.size() - AStart + kMostAtOnce);
  if (wanted > AOut.capacity()) AOut.reserve(wanted);
}

}  // namespace

int TFirebirdServer::ExecuteQuery(const std::string& ASql, const std::string& ADatabase,
                                  const std::string& AAddress, TJsonWriter& AWriter) {
  // Checked again right before running: the guard is the statement policy, whoever calls here.
  if (!IsSafeSelect(ASql)) {
    LogSecurity("Query bloqueada na execução", AAddress);
    throw TFailure("Comando SQL não permitido. Apenas SELECT é aceito.");
  }

  // One statement at a time for the whole service: the lease holds the cache's lock through the
  // open and the whole walk, and is released after the query object.
  const TConnectionLease lease = FConnections.Acquire(ADatabase);
  TFbQuery query(lease.Connection());

  const auto started = FOptions.Clock();
  try {
    query.Open(ASql);
  } catch (const std::exception& e) {
    Log("Erro ao executar query no banco " + ADatabase + ": " + FailureMessage(e), true);
    // The time limit while opening is reported in the service's own words, which do not say
    // "timeout", so the route answers it as any other failure (500).
    const auto* failure = dynamic_cast<const TFailure*>(&e);
    if (failure != nullptr && failure->Cause() == TFailureCause::TimeOut) {
      throw TFailure("Query excedeu o tempo limite de 30 segundos. Tente simplificar a consulta.");
    }
    throw;
  }
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(FOptions.Clock() - started).count();
  if (elapsed > FOptions.SlowStatement.count()) {
    Log("Query demorou " + std::to_string(elapsed) + " ms - considere otimização", true);
  }

  TRowEncoder encoder(query, TimeSeparator());
  AWriter.BeginArray();
  const std::size_t start = AWriter.Out().size();
  int rows = 0;
  while (!query.Eof()) {
    if (rows + 1 > FOptions.MaxRows) {
      Log("Limite de " + std::to_string(FOptions.MaxRows) + " registros atingido", true);
      break;
    }
    ++rows;
    encoder.EncodeCurrentRow(AWriter);
    if (rows == 64 || rows == 1024) ReserveForRows(AWriter.Out(), start, rows, FOptions.MaxRows);
    query.Next();
  }
  AWriter.EndArray();

  Log(std::to_string(rows) + " registros em " + std::to_string(elapsed) + " ms (" + ADatabase +
      ")");
  return rows;
}

}  // namespace vantiso
