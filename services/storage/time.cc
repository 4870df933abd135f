// RFC 3339 instants.
#include <chrono>

#include "fmt/format.h"
#include "services/storage/storage.h"

namespace vorn::storage {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end. For 2024-02-29, y becomes 2023.
  y -= m <= 2;
  // A cycle is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years: -1 lands in cycle -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March counts as month 0 and February as 11; (153 * month + 2) / 5 gives the days before that
  // month. For 2024-02-29 this is 337 + 29 - 1 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. The example ends as 5 * 146097 +
  // 8765 - 719468 = 19782.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, using the same March-based years and 400-year cycles; a change
// to one needs the matching change in the other.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the
  // cycle. Day 8765 gives 8759 / 365 = 23.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the following calendar year, undoing the shift made at the
  // start.
  y += m <= 2;
}

// The month must be 1 to 12, since it indexes the table directly.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// A cursor over the text whose checks return false on failure, so they can be chained with && and
// stop at the first mismatch. It only views the text, which must outlive it.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  // Reads exactly n digits. The position moves only on success, but out may hold a partial number
  // after a failure.
  bool digits(std::size_t n, unsigned& out) {
    if (pos_ + n > s_.size()) return fail("premature end of input");
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return fail("input contains invalid characters");
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    return true;
  }
  // A second accepted character is optional; the null default means there is none.
  bool expect(char a, char b = '\0') {
    if (pos_ >= s_.size()) return fail("premature end of input");
    char c = s_[pos_];
    if (c != a && (b == '\0' || c != b)) return fail("input contains invalid characters");
    ++pos_;
    return true;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[pos_]; }
  // Does no bounds check, so callers peek first.
  void skip() { ++pos_; }
  // Keeps the earliest reason and returns false, so a caller can report and clear its flag in one
  // assignment.
  bool fail(const char* why) {
    if (!reason_) reason_ = why;
    return false;
  }
  const char* reason() const { return reason_ ? reason_ : "input is not a date-time"; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  const char* reason_ = nullptr;
};

}  // namespace

Timestamp Timestamp::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::int64_t s = ns / 1'000'000'000;
  std::int64_t r = ns % 1'000'000'000;
  // Division truncates toward zero, so an instant before 1970 leaves a negative remainder. -1 ns
  // becomes second -1 with 999999999 ns.
  if (r < 0) {
    r += 1'000'000'000;
    --s;
  }
  return Timestamp{s, static_cast<std::uint32_t>(r)};
}

Result<Timestamp> parse_timestamp(std::string_view text) {
  Scanner sc(text);
  unsigned year, month, day, hour, minute, second;
  std::uint32_t nanos = 0;
  std::int64_t offset = 0;
  bool ok = sc.digits(4, year) && sc.expect('-') && sc.digits(2, month) && sc.expect('-') &&
            sc.digits(2, day) && sc.expect('T', 't') && sc.digits(2, hour) && sc.expect(':') &&
            sc.digits(2, minute) && sc.expect(':') && sc.digits(2, second);
  if (ok && sc.peek() == '.') {
    sc.skip();
    int count = 0;
    while (!sc.at_end() && sc.peek() >= '0' && sc.peek() <= '9') {
      // Digits after the ninth are consumed but dropped, so finer fractions are truncated, not
      // rounded.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(sc.peek() - '0');
      ++count;
      sc.skip();
    }
    if (count == 0) ok = sc.fail("input contains invalid characters");
    // Scales a short fraction up to nanoseconds: ".5" has one digit and is multiplied by ten eight
    // times.
    for (; count < 9; ++count) nanos *= 10;
  }
  if (ok) {
    char z = sc.peek();
    if (z == 'Z' || z == 'z') {
      sc.skip();
    } else if (z == '+' || z == '-') {
      sc.skip();
      unsigned oh, om;
      ok = sc.digits(2, oh) && sc.expect(':') && sc.digits(2, om);
      if (ok && (oh > 23 || om > 59)) ok = sc.fail("input is out of range");
      offset = (z == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else {
      ok = sc.fail(sc.at_end() ? "premature end of input" : "input contains invalid characters");
    }
  }
  if (ok && !sc.at_end()) ok = sc.fail("trailing input");
  // The month is tested before days_in_month uses it as an index. Second 60 is let through for
  // leap seconds and counts as the first second of the next minute.
  if (ok && (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
             minute > 59 || second > 60)) {
    ok = sc.fail("input is out of range");
  }
  if (!ok) {
    return Error(ErrorKind::kUnexpected, fmt::format("parse '{}' into timestamp failed", text))
        .with_source(sc.reason());
  }
  std::int64_t days = days_from_civil(year, month, day);
  // The offset is how far local time runs ahead of UTC, so it is subtracted: 14:30 at +02:00
  // becomes 12:30.
  std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Timestamp{secs, nanos};
}

std::string format_timestamp(const Timestamp& t) {
  std::int64_t days = t.seconds / 86400;
  std::int64_t rem = t.seconds % 86400;
  // Rounds down for times before 1970: second -1 becomes day -1 with 86399 seconds, which is
  // 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, rem / 3600,
                                rem / 60 % 60, rem % 60);
  if (t.nanos != 0) {
    // Padding to nine digits keeps leading zeros, and the non-zero check guarantees a digit at
    // which the trimming stops.
    std::string frac = fmt::format("{:09}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

}  // namespace vorn::storage
