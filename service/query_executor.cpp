#include "service/query_executor.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/firebird/fb_columns.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_sequences.h"
#include "platform/json/json_writer.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "pool/pool_width.h"
#include "service/outcomes.h"
#include "service/row_encoder.h"
#include "service/sql_guard.h"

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
  if (wanted <= AOut.capacity()) return;
  // As the writer grows its buffer (TJsonWriter::SetLimit): past half the limit, to the limit at
  // once, so that no later growth copies more than half of it.
  AOut.reserve(wanted > ALimit / 2 ? ALimit : wanted);
}

// Past the ceiling a statement is answered as one past its time limit: its cause is TimeOut, so
// the route answers 504 while rows are fetched.
TFailure CeilingFailure(std::chrono::milliseconds ACeiling) {
  return TFailure("Query timeout: a consulta passou do limite total de " +
                      std::to_string(ACeiling.count() / 1000) + " s",
                  kKindDbAccess, TFailureCause::TimeOut)
      .WithLimit(ACeiling);
}

}  // namespace

TQueryExecutor::TQueryExecutor(TConnectionCache& AConnections, TAnswerSlots& AAnswerSlots,
                               TAnswerSlots& ALargeAnswerSlots, const TServerOptions& AOptions,
                               const std::atomic<int64_t>& AStopCancelAt, TServiceLog& ALog)
    : FConnections(AConnections),
      FAnswerSlots(AAnswerSlots),
      FLargeAnswerSlots(ALargeAnswerSlots),
      FOptions(AOptions),
      FStopCancelAt(AStopCancelAt),
      FLog(ALog) {}

TQueryExecutor::TRows TQueryExecutor::Execute(const std::string& ASql, const TQueryParams& AParams,
                                              const std::string& ADatabase,
                                              const std::string& AAddress, TJsonWriter& AWriter,
                                              std::shared_ptr<const void>& AHold,
                                              const std::function<bool()>& AClientGone,
                                              bool AWithColumns) {
  // Checked again right before running: the guard is the statement policy, whoever calls here.
  if (!IsSafeSelect(ASql, FLog.Proc())) {
    FLog.Security("Query bloqueada na execução", AAddress);
    throw TFailure("Comando SQL não permitido. Apenas SELECT é aceito.");
  }

  TRequestWatch watch(AClientGone, FStopCancelAt);
  const TJsonWriter::TMark rowsStart = AWriter.Mark();
  TSlot held = TSlot::None;
  for (;;) {
    try {
      // The lease holds the connection through the open and the whole walk, and is released
      // after the query object.
      TConnectionLease lease = TakeConnection(ADatabase, watch, StatementShape(ASql));
      TFbQuery query(lease.Connection());
      const auto started = std::chrono::steady_clock::now();
      const int64_t elapsed = OpenWithOneRetry(lease, query, ASql, AParams, ADatabase, watch);
      if (elapsed > FOptions.SlowStatement.count()) {
        FLog.Line("Query demorou " + std::to_string(elapsed) + " ms - considere otimização", true);
      }
      const TRows rows = WriteRows(query, AWriter, AHold, held);
      if (AWithColumns) {
        // After the rows, while the query is still open: the declarations are looked up with a
        // statement of their own on the same connection.
        WriteColumns(query, ColumnInfo(lease.Connection(), query), AWriter);
        KeepSlotFor(AWriter.Out().size(), AHold, held);
      }
      // What the database's width learns from: the statement's own time, opening and fetching
      // (with the columns' short look-up in the catalogue, when asked).
      lease.Measured(std::chrono::steady_clock::now() - started);
      FLog.Line(std::to_string(rows.Count) + " registros em " + std::to_string(elapsed) + " ms (" +
                ADatabase + ")");
      return rows;
    } catch (const TSlotBusy& busy) {
      // Every slot of the answer's size is held by answers on their way to slow readers. The
      // run gives back what it holds, its rows so far with their memory and its connection (the
      // query and the lease are gone by now), and the request waits for a slot holding nothing
      // else; then the statement, read-only, runs again from the start with its slot in hand.
      AWriter.Rewind(rowsStart);
      FLog.Line("Resposta grande aguarda vaga; a consulta roda de novo quando houver (" +
                ADatabase + ")");
      TakeSlot(busy.Slot, AHold);
      held = busy.Slot;
    } catch (const TFailure& e) {
      if (e.Cause() != TFailureCause::Cancelled || watch.Reason() == TAbortReason::None) throw;
      throw AbortFailure(watch.Reason(), ADatabase);
    }
  }
}

TConnectionLease TQueryExecutor::TakeConnection(const std::string& ADatabase, TRequestWatch& AWatch,
                                                uint64_t AStatementKey) {
  TConnectionLease lease = FConnections.Acquire(
      ADatabase, [&AWatch] { return AWatch.Check(); }, AStatementKey);
  AWatch.StartCeiling(FOptions.StatementCeiling);
  return lease;
}

int64_t TQueryExecutor::OpenWithOneRetry(TConnectionLease& ALease, TFbQuery& AQuery,
                                         const std::string& ASql, const TQueryParams& AParams,
                                         const std::string& ADatabase,
                                         const TRequestWatch& AWatch) {
  for (bool reconnected = false;;) {
    const auto started = FOptions.Clock();
    try {
      // The access layer's rule on texts, before the statement reaches the server; its refusal
      // is reported as a failure to open.
      CheckStatementText(ASql, ALease.Connection());
      if (AParams) {
        AQuery.Open(ASql, *AParams);
      } else {
        AQuery.Open(ASql);
      }
      return std::chrono::duration_cast<std::chrono::milliseconds>(FOptions.Clock() - started)
          .count();
    } catch (const TFailure& e) {
      // The client left or the service stops: said once, by Execute, without the error line.
      if (e.Cause() == TFailureCause::Cancelled && AWatch.Reason() != TAbortReason::Ceiling) {
        throw;
      }
      const TFailure failure =
          e.Cause() == TFailureCause::Cancelled ? CeilingFailure(FOptions.StatementCeiling) : e;
      // The cached attachment was gone (the server restarted, the network blinked) and nothing
      // has been written yet: a read-only statement may simply run again, once.
      if (failure.Cause() == TFailureCause::ConnectionLost && !reconnected) {
        reconnected = true;
        FLog.Line("Conexão com o banco " + ADatabase + " perdida (" +
                      FailureForLog(failure.Message(), AParams) + "); reconectando",
                  true);
        ALease.Reconnect();
        continue;
      }
      FLog.Line("Erro ao executar query no banco " + ADatabase + ": " +
                    FailureForLog(failure.Message(), AParams),
                true);
      // The time limit while opening is reported in the service's own words, naming the limit
      // that fired, and answered as a failure (500), not as a 504.
      if (failure.Cause() == TFailureCause::TimeOut) {
        throw TFailure(TimeoutOpeningMessage(failure.Limit()), kKindException,
                       TFailureCause::TimeOutOpening)
            .WithLimit(failure.Limit());
      }
      throw failure;
    } catch (const std::exception& e) {
      FLog.Line("Erro ao executar query no banco " + ADatabase + ": " +
                    FailureForLog(FailureMessage(e), AParams),
                true);
      throw;
    }
  }
}

TQueryExecutor::TRows TQueryExecutor::WriteRows(TFbQuery& AQuery, TJsonWriter& AWriter,
                                                std::shared_ptr<const void>& AHold, TSlot& AHeld) {
  TRowEncoder encoder(AQuery, TimeSeparator());
  AWriter.BeginArray();
  const std::size_t start = AWriter.Out().size();
  int rows = 0;
  bool truncated = false;
  while (!AQuery.Eof()) {
    if (rows + 1 > FOptions.MaxRows) {
      FLog.Line("Limite de " + std::to_string(FOptions.MaxRows) + " registros atingido", true);
      truncated = true;
      break;
    }
    ++rows;
    encoder.EncodeCurrentRow(AWriter);
    KeepSlotFor(AWriter.Out().size(), AHold, AHeld);
    if (rows == 64 || rows == 1024) {
      ReserveForRows(AWriter.Out(), start, rows, FOptions.MaxRows, AWriter.Limit());
    }
    AQuery.Next();
  }
  AWriter.EndArray();
  return {rows, truncated};
}

TQueryExecutor::TSlot TQueryExecutor::SlotFor(std::size_t AAnswerBytes) const {
  if (AAnswerBytes > FOptions.LargeAnswerBytes) return TSlot::Large;
  if (AAnswerBytes > FOptions.SmallAnswerBytes) return TSlot::Answer;
  return TSlot::None;
}

void TQueryExecutor::KeepSlotFor(std::size_t AAnswerBytes, std::shared_ptr<const void>& AHold,
                                 TSlot& AHeld) {
  const TSlot wanted = SlotFor(AAnswerBytes);
  if (wanted <= AHeld) return;
  std::shared_ptr<const void> slot =
      (wanted == TSlot::Large ? FLargeAnswerSlots : FAnswerSlots).Take({});
  if (!slot) throw TSlotBusy{wanted};
  // A large slot, once had, replaces the first one.
  AHold = std::move(slot);
  AHeld = wanted;
}

void TQueryExecutor::TakeSlot(TSlot ASlot, std::shared_ptr<const void>& AHold) {
  // While all slots are taken by answers on their way to slow readers, this one waits rather than
  // adding to the memory they hold. A large slot, once had, replaces the first one.
  AHold = (ASlot == TSlot::Large ? FLargeAnswerSlots : FAnswerSlots).Take(FOptions.AnswerSlotWait);
  if (!AHold) {
    throw TFailure("Servidor ocupado enviando respostas grandes; tente novamente em instantes",
                   kKindException, TFailureCause::Busy);
  }
}

TFailure TQueryExecutor::AbortFailure(TAbortReason AReason, const std::string& ADatabase) const {
  switch (AReason) {
    case TAbortReason::ClientGone:
      FLog.Line("Cliente desconectou; consulta cancelada (" + ADatabase + ")");
      return TFailure("Cliente desconectou; consulta cancelada", kKindException,
                      TFailureCause::Cancelled);
    case TAbortReason::Stopping:
      return TConnectionCache::StopFailure();
    case TAbortReason::Ceiling:
    case TAbortReason::None:
      break;
  }
  return CeilingFailure(FOptions.StatementCeiling);
}

}  // namespace vantiso
