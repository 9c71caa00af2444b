// THttpTestClient over libcurl, on the systems that package it.
#include "testing/http_client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "platform/failure.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

// libcurl's global set-up is not safe to run on several threads at once, so it runs once, before
// the first handle is made.
void InitCurlOnce() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw TFailure("libcurl could not be initialised");
    }
  });
}

struct TSlistDeleter {
  void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

struct TEasyDeleter {
  void operator()(CURL* AHandle) const { curl_easy_cleanup(AHandle); }
};

// Called once per header line, the status line included; an interim answer (100 Continue) starts
// a new set of headers, so only the final answer's remain.
size_t OnHeaderLine(char* AData, size_t ASize, size_t ACount, void* AUser) {
  auto& Response = *static_cast<THttpTestResponse*>(AUser);
  const size_t Length = ASize * ACount;
  std::string_view Line = TrimControls(std::string_view(AData, Length));
  if (Line.substr(0, 5) == "HTTP/") {
    Response.Headers.clear();
    const size_t CodeStart = Line.find(' ');
    const size_t ReasonStart =
        CodeStart == std::string_view::npos ? CodeStart : Line.find(' ', CodeStart + 1);
    Response.Reason =
        ReasonStart == std::string_view::npos ? "" : std::string(Line.substr(ReasonStart + 1));
    return Length;
  }
  const size_t Colon = Line.find(':');
  if (Colon != std::string_view::npos) {
    Response.Headers.emplace(std::string(TrimControls(Line.substr(0, Colon))),
                             std::string(TrimControls(Line.substr(Colon + 1))));
  }
  return Length;
}

size_t OnBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
  static_cast<std::string*>(AUser)->append(AData, ASize * ACount);
  return ASize * ACount;
}

}  // namespace

struct THttpTestClient::TImpl {
  std::unique_ptr<CURL, TEasyDeleter> Handle;
  std::chrono::milliseconds Timeout;
};

THttpTestClient::THttpTestClient(std::chrono::milliseconds ATimeout) {
  InitCurlOnce();
  std::unique_ptr<CURL, TEasyDeleter> Handle(curl_easy_init());
  if (!Handle) throw TFailure("libcurl could not create a handle");
  FImpl = std::make_unique<TImpl>(TImpl{std::move(Handle), ATimeout});
}

THttpTestClient::~THttpTestClient() = default;

void THttpTestClient::SetTimeout(std::chrono::milliseconds ATimeout) { FImpl->Timeout = ATimeout; }

THttpTestResponse THttpTestClient::Send(std::string_view AMethod, const std::string& AUrl,
                                        const THttpTestHeaders& AHeaders, std::string_view ABody,
                                        const std::string& ASourceAddress) {
  CURL* Curl = FImpl->Handle.get();
  // The handle is kept across calls for speed; its options point into this call's locals, so they
  // are cleared on the way out.
  curl_easy_reset(Curl);
  struct TResetOnExit {
    CURL* Handle;
    ~TResetOnExit() { curl_easy_reset(Handle); }
  } ResetOnExit{Curl};
  THttpTestResponse Response;
  std::string Method(AMethod);
  std::array<char, CURL_ERROR_SIZE> ErrorText{};

  curl_easy_setopt(Curl, CURLOPT_URL, AUrl.c_str());
  curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(Curl, CURLOPT_TIMEOUT_MS, static_cast<long>(FImpl->Timeout.count()));
  curl_easy_setopt(Curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(Curl, CURLOPT_FRESH_CONNECT, 1L);
  // Tests talk to loopback only, whatever proxy the environment names.
  curl_easy_setopt(Curl, CURLOPT_PROXY, "");
  curl_easy_setopt(Curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorText.data());
  curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(Curl, CURLOPT_HEADERDATA, &Response);
  curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Response.Body);

  std::string Interface;
  if (!ASourceAddress.empty()) {
    Interface = "host!" + ASourceAddress;
    curl_easy_setopt(Curl, CURLOPT_INTERFACE, Interface.c_str());
  }

  const bool SendsBody = !ABody.empty() || Method == "POST";
  if (Method == "HEAD") {
    curl_easy_setopt(Curl, CURLOPT_NOBODY, 1L);
  } else if (Method == "GET" && !SendsBody) {
    curl_easy_setopt(Curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(Curl, CURLOPT_CUSTOMREQUEST, Method.c_str());
  }
  if (SendsBody) {
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.size()));
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, ABody.data());
  }

  TSlist HeaderList;
  auto AddLine = [&HeaderList](const std::string& ALine) {
    curl_slist* Grown = curl_slist_append(HeaderList.get(), ALine.c_str());
    if (!Grown) throw TFailure("libcurl could not add a header");
    (void)HeaderList.release();
    HeaderList.reset(Grown);
  };
  bool HasContentType = false;
  for (const auto& [Name, Value] : AHeaders) {
    HasContentType = HasContentType || EqualsIgnoringAsciiCase(Name, "Content-Type");
    // libcurl drops "Name:" lines; "Name;" is its way to send a header with an empty value.
    AddLine(Value.empty() ? Name + ";" : Name + ": " + Value);
  }
  // Left alone, libcurl labels every body as a form, which the listener would not pass on.
  if (SendsBody && !HasContentType) AddLine("Content-Type:");
  curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, HeaderList.get());

  CURLcode Result = curl_easy_perform(Curl);
  if (Result != CURLE_OK) {
    std::string Detail = ErrorText[0] != '\0' ? ErrorText.data() : curl_easy_strerror(Result);
    throw TFailure(Method + " " + AUrl + " failed: " + Detail);
  }
  curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &Response.StatusCode);
  return Response;
}

}  // namespace vantiso
