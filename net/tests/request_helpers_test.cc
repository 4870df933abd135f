// The request helpers added beside the client: status texts, Retry-After, the back-off with an
// injected clock, form encoding and multipart bodies; and a refused connection seen by fetch().
#include <gtest/gtest.h>

#include <chrono>

#include "net/form.h"
#include "net/http_client.h"
#include "net/paging.h"
#include "net/retry.h"
#include "net/status_text.h"

namespace vorn::net {
namespace {

// A clock whose wall time is set by the test.
class WallClock final : public Clock {
 public:
  explicit WallClock(std::chrono::system_clock::time_point wall) : wall_(wall) {}
  // Monotonic time stands still and sleeping returns at once; the back-off reads wall_now() alone.
  std::chrono::steady_clock::time_point now() override { return {}; }
  std::chrono::system_clock::time_point wall_now() override { return wall_; }
  void sleep_for(std::chrono::milliseconds) override {}

 private:
  std::chrono::system_clock::time_point wall_;
};

// 599 lies in the range of server errors but has no registered phrase, and 0 is no HTTP status at
// all; both keep their number in the text.
TEST(StatusText, CodeAndReasonPhrase) {
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(0), "0 <unknown status code>");
}

TEST(RetryAfter, WaitsAreCappedAtAMinute) {
  EXPECT_EQ(retry_after_wait(3), std::chrono::seconds(3));
  EXPECT_EQ(retry_after_wait(60), std::chrono::seconds(60));
  EXPECT_EQ(retry_after_wait(999999999), std::chrono::seconds(60));
  // The largest value would become negative if it were made signed before the cap was applied.
  EXPECT_EQ(retry_after_wait(UINT64_MAX), std::chrono::seconds(60));
}

TEST(PageGuard, StopsAtTheLimitAndAtATokenSeenBefore) {
  PageGuard guard;
  // The empty token of the first page is remembered like any other, so a service that returned it
  // later would count as repeating.
  EXPECT_EQ(guard.next(""), PageGuard::Verdict::kGo);
  EXPECT_EQ(guard.next("a"), PageGuard::Verdict::kGo);
  EXPECT_EQ(guard.next("b"), PageGuard::Verdict::kGo);
  EXPECT_EQ(guard.next("a"), PageGuard::Verdict::kRepeated);
  // A fresh guard with tokens that all differ, so none of the 10,000 calls can be refused as a
  // repeat.
  PageGuard endless;
  for (std::size_t i = 0; i < PageGuard::kMaxPages; ++i) {
    ASSERT_EQ(endless.next(std::to_string(i)), PageGuard::Verdict::kGo);
  }
  // This token is new as well, which leaves the page count as the only ground for refusal.
  EXPECT_EQ(endless.next("next"), PageGuard::Verdict::kTooMany);
}

TEST(RetryAfter, OnlyAPositiveWholeNumberOfSeconds) {
  // Each pair is a header value and the seconds expected. The two long numbers are the largest
  // 64-bit value and the one after it, which no longer fits. The last pair is a missing header, as
  // distinct from an empty one.
  const std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>> cases[] = {
      {"30", 30},
      {"+3", 3},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"+0", std::nullopt},
      {"-1", std::nullopt},
      {"2.5", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, seconds] : cases)
    EXPECT_EQ(parse_retry_after(value), seconds) << value.value_or("(absent)");
}

TEST(RetryBackoff, DoublesWithAJitterFromTheWallClock) {
  using std::chrono::milliseconds;
  WallClock at730(std::chrono::system_clock::time_point(milliseconds(1'700'000'000'730)));
  // 730 mod 250 is 230, added to the first step of 1000.
  EXPECT_EQ(retry_backoff_ms(1, at730), 1230u);
  // The fifth attempt doubles four times: 16000 + 230.
  EXPECT_EQ(retry_backoff_ms(5, at730), 16230u);
  WallClock at999(std::chrono::system_clock::time_point(milliseconds(1'700'000'000'999)));
  // 999 mod 250 is 249, the largest jitter there is, on top of 2000.
  EXPECT_EQ(retry_backoff_ms(2, at999), 2249u);
  // A time before 1970 gives a negative count, for which the jitter is 0 instead of a remainder
  // below zero.
  WallClock before1970(std::chrono::system_clock::time_point(milliseconds(-1'500)));
  EXPECT_EQ(retry_backoff_ms(1, before1970), 1000u);
}

TEST(FormEncoding, KeepsLettersDigitsAndFourMarks) {
  // A blank becomes "+", while "~" is escaped. The last character is two bytes in UTF-8, and each
  // byte is escaped by itself.
  EXPECT_EQ(form_urlencode("a-b.c_d*e f~g/h:i\xC3\xA9"), "a-b.c_d*e+f%7Eg%2Fh%3Ai%C3%A9");
  // The joining mark depends on the URL: "?" when it has no query, "&" after an existing one, and
  // nothing more when it already ends in "?". Without fields the URL stays as it was.
  EXPECT_EQ(append_query("http://h/p", {{"a", "1 2"}, {"b", ""}}), "http://h/p?a=1+2&b=");
  EXPECT_EQ(append_query("http://h/p?x=1", {{"a", "&"}}), "http://h/p?x=1&a=%26");
  EXPECT_EQ(append_query("http://h/p?", {{"a", "1"}}), "http://h/p?a=1");
  EXPECT_EQ(append_query("http://h/p", {}), "http://h/p");
}

TEST(Multipart, TextPartsInOrder) {
  const MultipartBody body =
      multipart_form_data({{"title", "Hi"}, {"form\"Fields", "{\"a\":1}"}}, "BOUNDARY");
  EXPECT_EQ(body.content_type, "multipart/form-data; boundary=BOUNDARY");
  EXPECT_EQ(body.body,
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHi\r\n"
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"form%22Fields\"\r\n\r\n"
            "{\"a\":1}\r\n--BOUNDARY--\r\n");
  const MultipartBody random = multipart_form_data({{"a", "b"}});
  // Without a given boundary each call makes its own, so two equal forms differ in their content
  // type.
  EXPECT_NE(random.content_type, multipart_form_data({{"a", "b"}}).content_type);
}

// With no connection there is no head to return, so the error comes from fetch() itself and not
// from a later read.
TEST(HttpClient, FetchReportsARefusedConnection) {
  Client client;
  Request request;
  // The test relies on nothing listening on port 1 of this machine.
  request.url = "http://127.0.0.1:1/nothing";
  auto reply = client.fetch(request);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, ErrorKind::kConnect);
}

}  // namespace
}  // namespace vorn::net
