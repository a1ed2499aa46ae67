// Numbers typed from outside: every word is read whole, into a wide type,
// and checked against the range of the field it is meant for before any
// arithmetic sees it.
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interface/interface.h"
#include "position/position.h"

namespace {

// Far beyond any range a caller asks for, yet far from overflow.
constexpr int64_t kHuge = 1000000000000000000LL;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ParseNumber(const char* text, int64_t low, int64_t high, int64_t* value) {
  if (!text || !*text) return NUMBER_MISSING;
  const char* c = text;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') c++;
  if (!IsDigit(*c)) return NUMBER_NOT_A_NUMBER;
  int64_t n = 0;
  bool huge = false;
  for (; IsDigit(*c); c++) {
    if (n <= (kHuge - 9) / 10)
      n = 10 * n + (*c - '0');
    else
      huge = true;
  }
  if (*c) return NUMBER_NOT_A_NUMBER;
  if (huge) return NUMBER_OUT_OF_RANGE;
  if (negative) n = -n;
  if (n < low || n > high) return NUMBER_OUT_OF_RANGE;
  *value = n;
  return NUMBER_OK;
}

int ParseScaledNumber(const char* text, int scale, int64_t low, int64_t high,
                      int64_t* value) {
  if (!text || !*text) return NUMBER_MISSING;
  // Digits with at most one point and at least one digit; no exponent, no
  // blanks, nothing after.
  const char* c = text;
  if (*c == '-' || *c == '+') c++;
  int digits = 0, points = 0;
  for (; *c; c++) {
    if (IsDigit(*c))
      digits++;
    else if (*c == '.' && points == 0)
      points++;
    else
      return NUMBER_NOT_A_NUMBER;
  }
  if (!digits) return NUMBER_NOT_A_NUMBER;
  const double x = std::strtod(text, nullptr) * scale;
  if (!std::isfinite(x) || x < static_cast<double>(low) - 0.5 ||
      x > static_cast<double>(high) + 0.5)
    return NUMBER_OUT_OF_RANGE;
  int64_t n = std::llround(x);
  if (n < low) n = low;
  if (n > high) n = high;
  *value = n;
  return NUMBER_OK;
}

void ReportNumber(int status, const char* what, const char* text, int64_t low, int64_t high) {
  switch (status) {
    case NUMBER_MISSING:
      Print(4095, "ERROR, %s is missing.\n", what);
      break;
    case NUMBER_NOT_A_NUMBER:
      Print(4095, "ERROR, %s \"%s\" is not a number.\n", what, text);
      break;
    case NUMBER_OUT_OF_RANGE:
      Print(4095, "ERROR, %s %s is out of range (%" PRId64 " to %" PRId64 ").\n", what, text,
            low, high);
      break;
    default:
      break;
  }
}

bool ReadNumber(const char* text, const char* what, int low, int high, int* value) {
  int64_t n = 0;
  const int status = ParseNumber(text, low, high, &n);
  if (status != NUMBER_OK) {
    ReportNumber(status, what, text, low, high);
    return false;
  }
  *value = static_cast<int>(n);
  return true;
}

bool ReadScaledNumber(const char* text, const char* what, int scale, int low, int high,
                      int* value) {
  int64_t n = 0;
  const int status = ParseScaledNumber(text, scale, low, high, &n);
  if (status != NUMBER_OK) {
    // The range as it was typed, in the caller's units.
    ReportNumber(status, what, text, low / scale, high / scale);
    return false;
  }
  *value = static_cast<int>(n);
  return true;
}
