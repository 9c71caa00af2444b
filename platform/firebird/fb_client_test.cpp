/*
 * Checks how client library failures and Firebird status vectors become TFailure objects. The
 * FbClientTest cases construct TFbClient on libraries that cannot serve and inspect the message,
 * so they need no Firebird installed. The FbStatusTest cases need a client library that loads, and
 * are skipped without one. They fill a status object by hand and pass it to IsAttachmentLost or
 * FailureFromStatus, without connecting to a server.
 */
#include "platform/firebird/fb_client.h"

#include <gtest/gtest.h>

#include "platform/firebird/fb_handles.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "testing/test_support.h"

namespace vantiso::fb {
namespace {

// A library every system has, without Firebird's entry point.
#ifdef _WIN32
constexpr const char* kOtherLibrary = "kernel32.dll";
#else
constexpr const char* kOtherLibrary = "libm.so.6";
#endif

TEST(FbClientTest, ALibraryThatCannotServeIsAnAccessFailure) {
  struct TCase {
    const char* Name;
    const char* Library;
    const char* Message;
  };
  // The two cases stop at different steps: the first file cannot be loaded at all, while the
  // second loads and fails only when the entry point is looked up.
  const TCase cases[] = {
      {"missing", "libfbclient-missing.so.9", "Cannot load the Firebird client library"},
      {"no_entry_point", kOtherLibrary, "is not a Firebird 3 client library"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TFbClient client(c.Library);
      // FAIL returns from the test function, so a library that loads unexpectedly also ends the
      // loop before the remaining cases.
      FAIL() << "loaded";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindDbAccess);
      EXPECT_NE(failure.Message().find(c.Message), std::string::npos) << failure.Message();
      EXPECT_NE(failure.Message().find(c.Library), std::string::npos) << failure.Message();
      // One clean line for the log and the answers, whatever the system's own texts hold.
      EXPECT_EQ(failure.Message().find_first_of("\r\n"), std::string::npos) << failure.Message();
      EXPECT_TRUE(IsValidUtf8(failure.Message()));
    }
  }
}

TEST(FbClientTest, AMissingLibraryIsLookedForBesideTheProgramFirst) {
  if (kPathSeparator != '\\') {
    GTEST_SKIP() << "Linux leaves the search to the dynamic loader's own path";
  }
  try {
    TFbClient client("fbclient-missing.dll");
    FAIL() << "loaded";
  } catch (const TFailure& failure) {
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text. The program's folder must therefore be the first place listed; the open
    // parenthesis starts the system's reason, which is left unchecked.
    EXPECT_EQ(failure.Message().rfind(
                  "Cannot load the Firebird client library fbclient-missing.dll: tried " +
                      ProgramFolder() + "fbclient-missing.dll (",
                  0),
              0u)
        << failure.Message();
  }
}

// A 32-bit fbclient.dll beside a 64-bit program is the usual mistake; the system only calls it a
// bad format, so the message says what it is.
TEST(FbClientTest, A32BitLibraryIsNamedAsSuch) {
  if (kPathSeparator != '\\') GTEST_SKIP() << "Windows' program files only";
  testing::TTempDir folder;
  // The headers of a 32-bit x86 program file, and nothing after them.
  std::string image(0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The four bytes at 0x3c hold the little-endian offset of the PE header. Setting the lowest to
  // 0x40 puts that header directly after the 64-byte DOS header.
  image[0x3c] = 0x40;
  // The machine field 0x4c 0x01 reads as 0x014c, 32-bit x86. The explicit length of 6 is needed
  // because the literal contains NULs, at which the string would otherwise end.
  image.replace(0x40, 6, std::string("PE\0\0\x4c\x01", 6));
  const std::string file = folder.File("fbclient.dll", image);
  try {
    // A path with a separator is tried as it stands, so no other fbclient.dll on the machine can
    // be loaded instead.
    TFbClient client(file);
    FAIL() << "loaded";
  } catch (const TFailure& failure) {
    EXPECT_NE(
        failure.Message().find(file + " (a 32-bit library; this program needs the 64-bit one)"),
        std::string::npos)
        << failure.Message();
  }
}

class FbStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      FClient = &FbClient();
    } catch (const TFailure& failure) {
      // A skip in SetUp also keeps the test body from running, so the tests may use FClient and
      // FStatus without checking them.
      GTEST_SKIP() << failure.Message();
    }
    FStatus.Reset(FClient->Master()->getStatus());
  }

  // Only the address is passed on, not the length, so AVector must end with isc_arg_end.
  void SetErrors(std::initializer_list<intptr_t> AVector) {
    FStatus->setErrors(std::data(AVector));
  }

  const TFbClient* FClient = nullptr;
  TFbHandle<Firebird::IStatus> FStatus;
};

TEST_F(FbStatusTest, AttachmentLossIsToldFromOtherErrors) {
  struct TCase {
    const char* Name;
    std::initializer_list<intptr_t> Vector;
    bool Lost;
  };
  // In lost_after_text the loss is the second error, behind a counted string that takes three
  // slots (tag, length 3, pointer) where the other arguments take two. A scan stepping by two
  // throughout would lose its place there and miss isc_conn_lost.
  const TCase cases[] = {
      {"network",
       {isc_arg_gds, isc_network_error, isc_arg_string, (intptr_t) "host", isc_arg_end},
       true},
      {"read", {isc_arg_gds, isc_net_read_err, isc_arg_end}, true},
      {"write", {isc_arg_gds, isc_net_write_err, isc_arg_end}, true},
      {"shutdown", {isc_arg_gds, isc_att_shutdown, isc_arg_end}, true},
      {"lost_after_text",
       {isc_arg_gds, isc_random, isc_arg_cstring, 3, (intptr_t) "abc", isc_arg_gds, isc_conn_lost,
        isc_arg_end},
       true},
      {"cancelled", {isc_arg_gds, isc_cancelled, isc_arg_end}, false},
      {"unknown_table",
       {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_dsql_relation_err, isc_arg_end},
       false},
      {"read_only", {isc_arg_gds, isc_read_only_trans, isc_arg_end}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The status object is shared by the cases, so it is emptied before each vector.
    FStatus->init();
    FStatus->setErrors(std::data(c.Vector));
    EXPECT_EQ(IsAttachmentLost(FStatus.Get()), c.Lost);
  }
}

// Each isc_arg_gds code gives one line, and those after the first start with a hyphen. The
// arguments fill the code before them: -204 goes into the isc_sqlerr text and NO_SUCH into that of
// isc_random.
TEST_F(FbStatusTest, FailureCarriesFirebirdsOwnText) {
  // The shape the server sends for a table it does not know.
  SetErrors({isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -204,
             isc_arg_gds, isc_dsql_relation_err, isc_arg_gds, isc_random, isc_arg_string,
             (intptr_t) "NO_SUCH", isc_arg_end});
  const TFailure failure = FailureFromStatus(*FClient, FStatus.Get());
  EXPECT_EQ(failure.Kind(), kKindFirebird);
  EXPECT_EQ(failure.Message(),
            "Dynamic SQL Error\n-SQL error code = -204\n-Table unknown\n-NO_SUCH");
}

}  // namespace
}  // namespace vantiso::fb
