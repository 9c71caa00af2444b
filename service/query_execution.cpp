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
// longer than these, never more than 64 MiB at once nor more than the answer's limit. Grown by
// doubling instead, a 3 MB answer is copied a dozen times into fresh memory; room reserved and
// never written costs no resident memory.
void ReserveForRows(std::string& AOut, std::size_t AStart, int ARows, int AMaxRows,
                    std::size_t ALimit) {
  constexpr std::size_t kMostAtOnce = 64u << 20;
  const std::size_t perRow = (AOut.size() - AStart) / static_cast<std::size_t>(ARows);
  const auto expected = static_cast<std::size_t>(std::min(AMaxRows, ARows * 16));
  const std::size_t wanted =
      AStart + std::min(perRow * expected / 4 * 5, AOut.size() - AStart + kMostAtOnce);
  if (wanted > AOut.capacity()) AOut.reserve(std::min(wanted, ALimit));
}

}  // namespace

int TFirebirdServer::ExecuteQuery(const std::string& ASql, const std::string& ADatabase,
                                  const std::string& AAddress, TJsonWriter& AWriter,
                                  std::shared_ptr<const void>& AHold) {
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

  // A few long values per row make a huge answer from a short statement ("€" is one byte in
  // the database and three in the answer): past the limit the answer is dropped, not sent.
  const std::size_t limit = static_cast<std::size_t>(FSettings.MaxAnswerMiB) << 20;
  const auto tooLarge = [&] {
    return TFailure("Resposta excede o limite de " + std::to_string(FSettings.MaxAnswerMiB) +
                    " MB (LIMITE_RESPOSTA_MB); filtre a consulta ou escolha menos colunas");
  };
  TRowEncoder encoder(query, TimeSeparator());
  encoder.SetLimit(limit);
  AWriter.BeginArray();
  const std::size_t start = AWriter.Out().size();
  int rows = 0;
  while (!query.Eof()) {
    if (rows + 1 > FOptions.MaxRows) {
      Log("Limite de " + std::to_string(FOptions.MaxRows) + " registros atingido", true);
      break;
    }
    ++rows;
    try {
      encoder.EncodeCurrentRow(AWriter);
    } catch (const TFailure& e) {
      if (e.Cause() == TFailureCause::TooLarge) throw tooLarge();
      throw;
    }
    const std::size_t size = AWriter.Out().size();
    if (size > limit) throw tooLarge();
    if (!AHold && size > FOptions.LargeAnswerBytes) {
      // While all slots are taken by answers on their way to slow readers, this one waits
      // with its database, rather than adding to the memory they hold.
      AHold = FAnswerSlots.Take(FOptions.AnswerSlotWait);
      if (!AHold) {
        throw TFailure("Servidor ocupado enviando respostas grandes; tente novamente em instantes");
      }
    }
    if (rows == 64 || rows == 1024) {
      ReserveForRows(AWriter.Out(), start, rows, FOptions.MaxRows, limit);
    }
    query.Next();
  }
  AWriter.EndArray();

  Log(std::to_string(rows) + " registros em " + std::to_string(elapsed) + " ms (" + ADatabase +
      ")");
  return rows;
}

}  // namespace vantiso
