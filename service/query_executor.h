// TQueryExecutor runs one accepted statement against one catalogue database and writes its rows,
// at most MaxRows, straight into the answer as a JSON array. One step each: take the connection
// that runs the statement, open it (once more after a lost connection), walk the rows within the
// answer's size limit and slots, and turn an abort (the client left, Stop, the ceiling) into its
// failure. Execute is called from many threads at once, one request each; the parts it uses
// guard themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/failure.h"
#include "pool/connection_cache.h"
#include "service/answer_slots.h"
#include "service/query_params.h"
#include "service/request_watch.h"
#include "service/server_options.h"
#include "service/service_log.h"

namespace vantiso {

class TFbQuery;
class TJsonWriter;

class TQueryExecutor {
 public:
  // Everything referred to must outlive the executor. AAnswerSlots take answers past
  // SmallAnswerBytes, ALargeAnswerSlots those past LargeAnswerBytes (see TServerOptions).
  // AStopCancelAt: when Stop cancels the statements still running (steady-clock nanoseconds, see
  // SteadyNanoseconds); INT64_MAX until then.
  TQueryExecutor(TConnectionCache& AConnections, TAnswerSlots& AAnswerSlots,
                 TAnswerSlots& ALargeAnswerSlots, const TServerOptions& AOptions,
                 const std::atomic<int64_t>& AStopCancelAt, TServiceLog& ALog);
  TQueryExecutor(const TQueryExecutor&) = delete;
  TQueryExecutor& operator=(const TQueryExecutor&) = delete;

  // Appends the rows array to AWriter's buffer, and with AWithColumns the "columns" member after
  // it (WriteColumns: each column's key, declared type and nullability, also for no rows), all of
  // it counted in the answer's size and slot; returns the number of rows. The writer's limit
  // (TJsonWriter::SetLimit) ends the walk at the value that would pass it. A large answer's slot
  // lands in AHold, to be kept until the answer has been sent. When every slot of its size is
  // taken, the request gives back its rows and its connection, waits for a slot (at most
  // AnswerSlotWait) holding nothing else, and runs the statement again with the slot in hand.
  // AClientGone (may be empty) tells whether the client has left, from any thread. Throws TFailure:
  // past its time limit or its ceiling, a statement that is open ends with cause TimeOut; one still
  // opening ends with a failure in the service's own words, of no particular cause. AParams: the
  // values for the statement's "?" markers; none runs it without an input message, as a request
  // without "params" always was. Failure messages of a statement with values are logged without
  // their quoted parts.
  struct TRows {
    int Count = 0;
    bool Truncated = false;  // rows were left out at the row cap
  };
  TRows Execute(const std::string& ASql, const TQueryParams& AParams, const std::string& ADatabase,
                const std::string& AAddress, TJsonWriter& AWriter,
                std::shared_ptr<const void>& AHold, const std::function<bool()>& AClientGone = {},
                bool AWithColumns = false);

 private:
  // The slot an answer holds, by the size it has reached (see TServerOptions).
  enum class TSlot { None, Answer, Large };

  // The connection this statement runs on: a free one of its database's pool (see
  // TConnectionCache::Acquire), once one is free. The request's ceiling starts here.
  TConnectionLease TakeConnection(const std::string& ADatabase, TRequestWatch& AWatch,
                                  uint64_t AStatementKey);
  // Opens ASql on AQuery; a lost connection found here, before anything was written, is
  // reconnected and the statement opened once more. Returns how long the open that succeeded
  // took, in milliseconds by the options' clock.
  int64_t OpenWithOneRetry(TConnectionLease& ALease, TFbQuery& AQuery, const std::string& ASql,
                           const TQueryParams& AParams, const std::string& ADatabase,
                           const TRequestWatch& AWatch);
  // Writes the open query's rows into AWriter as one array, at most MaxRows; returns how many,
  // and whether more were left out. AHeld: the slot in AHold, kept up to date (KeepSlotFor).
  TRows WriteRows(TFbQuery& AQuery, TJsonWriter& AWriter, std::shared_ptr<const void>& AHold,
                  TSlot& AHeld);
  struct TSlotBusy {
    TSlot Slot;
  };
  TSlot SlotFor(std::size_t AAnswerBytes) const;
  // Has AHold hold a slot of the class an answer of AAnswerBytes needs, when that is more than
  // AHeld (the slot in AHold now), and updates AHeld. When every slot of that class is taken,
  // throws TSlotBusy at once, without waiting.
  void KeepSlotFor(std::size_t AAnswerBytes, std::shared_ptr<const void>& AHold, TSlot& AHeld);
  // Puts a slot of ASlot's pool into AHold (giving back the one it held), waiting at most
  // AnswerSlotWait; throws when none came free.
  void TakeSlot(TSlot ASlot, std::shared_ptr<const void>& AHold);
  // The failure a statement stopped for AReason (not None) ends with; a client that left is
  // logged.
  TFailure AbortFailure(TAbortReason AReason, const std::string& ADatabase) const;

  // Constant after construction; the parts guard themselves.
  TConnectionCache& FConnections;
  TAnswerSlots& FAnswerSlots;
  TAnswerSlots& FLargeAnswerSlots;
  const TServerOptions& FOptions;
  const std::atomic<int64_t>& FStopCancelAt;
  TServiceLog& FLog;
};

}  // namespace vantiso
