// vantiso-bench-floor: the least work any gateway must do to deliver a statement's rows. It
// attaches once through the same client library as the service (WIN1252 over TCP), then, for each
// statement read from standard input (one per line), runs it read-only, fetches at most 10,000 rows
// and touches every value, BLOB bytes included, and prints "<nanoseconds> <rows> <value bytes>
// <checksum>". The attach is outside the timing; the transaction, prepare, fetch and commit are in.
// Credentials come from ISC_USER and ISC_PASSWORD, as for Firebird's own tools.
//
//   vantiso-bench-floor <database path> [server] [port]
#include <dlfcn.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace {

using Firebird::FbException;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;
using vantiso::TFailure;

constexpr int kMaxRows = 10000;

// Releases a Firebird interface on scope exit; paths that end it properly (commit, close, free)
// take it out with release() first, because those calls already dispose of the object.
struct TFbRelease {
  template <class T>
  void operator()(T* AInterface) const {
    if constexpr (requires { AInterface->release(); }) {
      AInterface->release();
    } else {
      AInterface->dispose();  // the builders are not reference-counted
    }
  }
};
template <class T>
using TFbRef = std::unique_ptr<T, TFbRelease>;

struct TColumn {
  unsigned Type = 0;
  unsigned Offset = 0;
  unsigned NullOffset = 0;
  unsigned Length = 0;
};

struct TRunResult {
  int64_t Nanoseconds = 0;
  int Rows = 0;
  uint64_t ValueBytes = 0;
  uint64_t Checksum = 0;
};

// The value's bytes folded into the checksum, so that none of the reads can be optimised away.
inline uint64_t Fold(uint64_t ASum, const unsigned char* ABytes, std::size_t ALength) {
  for (std::size_t i = 0; i < ALength; ++i) ASum = ASum * 31 + ABytes[i];
  return ASum;
}

class TFloor {
 public:
  TFloor(const std::string& ADatabase, const std::string& AUser, const std::string& APassword) {
    FLibrary = dlopen("libfbclient.so.2", RTLD_NOW);
    if (FLibrary == nullptr) throw TFailure(std::string("libfbclient.so.2: ") + dlerror());
    using TGetMaster = Firebird::IMaster* (*)();
    auto getMaster = reinterpret_cast<TGetMaster>(dlsym(FLibrary, "fb_get_master_interface"));
    if (getMaster == nullptr) throw TFailure("fb_get_master_interface not found");
    FMaster = getMaster();
    FUtil = FMaster->getUtilInterface();
    FStatusObject = FMaster->getStatus();
    ThrowStatusWrapper status(FStatusObject);
    try {
      TFbRef<Firebird::IXpbBuilder> dpb(
          FUtil->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
      dpb->insertString(&status, isc_dpb_user_name, AUser.c_str());
      dpb->insertString(&status, isc_dpb_password, APassword.c_str());
      dpb->insertString(&status, isc_dpb_lc_ctype, "WIN1252");
      dpb->insertString(&status, isc_dpb_config, "Providers=Remote");  // no embedded engine
      TFbRef<Firebird::IProvider> provider(FMaster->getDispatcher());
      FAttachment.reset(provider->attachDatabase(
          &status, ADatabase.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
    } catch (const FbException& e) {
      throw Failure(e);
    }
  }

  ~TFloor() {
    if (FAttachment) {
      ThrowStatusWrapper status(FStatusObject);
      try {
        FAttachment->detach(&status);
        FAttachment.release();
      } catch (const FbException&) {
        // The attachment is released below by the handle.
      }
    }
    FAttachment.reset();
    FStatusObject->dispose();
    // The library stays loaded: its exit handlers run at process end.
  }

  TFloor(const TFloor&) = delete;
  TFloor& operator=(const TFloor&) = delete;

  TRunResult Run(const std::string& ASql) {
    try {
      return RunChecked(ASql);
    } catch (const FbException& e) {
      throw Failure(e);
    }
  }

 private:
  TFailure Failure(const FbException& AError) const {
    char text[2048];
    FUtil->formatStatus(text, sizeof text, AError.getStatus());
    return TFailure(text, vantiso::kKindFirebird);
  }

  TRunResult RunChecked(const std::string& ASql) {
    ThrowStatusWrapper status(FStatusObject);
    TRunResult result;
    const auto started = std::chrono::steady_clock::now();

    // The same transaction the service's access layer asks for: read-only, read committed.
    static const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_wait};
    TFbRef<Firebird::ITransaction> transaction(
        FAttachment->startTransaction(&status, sizeof kTpb, kTpb));
    TFbRef<Firebird::IStatement> statement(
        FAttachment->prepare(&status, transaction.get(), 0, ASql.c_str(), SQL_DIALECT_V6,
                             Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    TFbRef<Firebird::IMessageMetadata> metadata(statement->getOutputMetadata(&status));
    const unsigned count = metadata->getCount(&status);
    std::vector<TColumn> columns(count);
    for (unsigned i = 0; i < count; ++i) {
      columns[i].Type = metadata->getType(&status, i) & ~1u;
      columns[i].Offset = metadata->getOffset(&status, i);
      columns[i].NullOffset = metadata->getNullOffset(&status, i);
      columns[i].Length = metadata->getLength(&status, i);
    }
    std::vector<unsigned char> row(metadata->getMessageLength(&status));
    // The wire protocol counts a segment in 16 bits: 65,536 would read as 0.
    std::vector<unsigned char> segment(32 * 1024);

    TFbRef<Firebird::IResultSet> cursor(
        statement->openCursor(&status, transaction.get(), nullptr, nullptr, metadata.get(), 0));
    uint64_t sum = 0;
    while (result.Rows < kMaxRows && cursor->fetchNext(&status, row.data()) == IStatus::RESULT_OK) {
      ++result.Rows;
      for (const TColumn& column : columns) {
        if (*reinterpret_cast<const int16_t*>(&row[column.NullOffset]) != 0) {
          sum = sum * 31 + 7;
          continue;
        }
        const unsigned char* value = &row[column.Offset];
        switch (column.Type) {
          case SQL_VARYING: {
            uint16_t length;
            std::memcpy(&length, value, sizeof length);
            sum = Fold(sum, value + sizeof length, length);
            result.ValueBytes += length;
            break;
          }
          case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, value, sizeof id);
            TFbRef<Firebird::IBlob> blob(
                FAttachment->openBlob(&status, transaction.get(), &id, 0, nullptr));
            for (;;) {
              unsigned got = 0;
              const int state = blob->getSegment(&status, static_cast<unsigned>(segment.size()),
                                                 segment.data(), &got);
              if (state != IStatus::RESULT_OK && state != IStatus::RESULT_SEGMENT) break;
              sum = Fold(sum, segment.data(), got);
              result.ValueBytes += got;
            }
            blob->close(&status);
            blob.release();
            break;
          }
          default:  // fixed-size values, CHAR included, read as they lie in the row buffer
            sum = Fold(sum, value, column.Length);
            result.ValueBytes += column.Length;
            break;
        }
      }
    }
    cursor->close(&status);
    cursor.release();
    statement->free(&status);
    statement.release();
    transaction->commit(&status);
    transaction.release();

    result.Nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    result.Checksum = sum;
    return result;
  }

  void* FLibrary = nullptr;
  Firebird::IMaster* FMaster = nullptr;
  Firebird::IUtil* FUtil = nullptr;
  IStatus* FStatusObject = nullptr;
  TFbRef<Firebird::IAttachment> FAttachment;
};

std::string Environment(const char* AName) {
  const char* value = std::getenv(AName);
  return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <database path> [server] [port]\n", argv[0]);
    return 2;
  }
  const std::string server = argc > 2 ? argv[2] : "localhost";
  const std::string port = argc > 3 ? argv[3] : "3050";
  std::string user = Environment("ISC_USER");
  if (user.empty()) user = "SYSDBA";
  try {
    TFloor floor(server + "/" + port + ":" + argv[1], user, Environment("ISC_PASSWORD"));
    std::string sql;
    while (std::getline(std::cin, sql)) {
      if (sql.empty()) continue;
      const TRunResult result = floor.Run(sql);
      std::printf("%lld %d %llu %llu\n", static_cast<long long>(result.Nanoseconds), result.Rows,
                  static_cast<unsigned long long>(result.ValueBytes),
                  static_cast<unsigned long long>(result.Checksum));
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantiso-bench-floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
