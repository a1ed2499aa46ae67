// Numbers and clock times read from outside: whole words, wide arithmetic,
// range checks, and no overflow whatever the text.
#include <gtest/gtest.h>

#include <climits>

#include "interface/interface.h"
#include "tests/unit/test_support.h"

namespace {

// Table-driven checks of the readers that turn outside text into integers. Each row pairs a text
// with the range allowed and the status and value expected; the loops preset the output with a
// marker, call the parser, then compare both status and output, so a refusal that still writes its
// output fails. The last two tests cover the callers' conventions: a bool with the field kept, and
// -1 for a refused time.
struct IntegerCase {
  const char* text;
  int64_t low, high;
  int status;
  int64_t value;
};

// Both bounds are inclusive: "10" passes with high 10 and "11" does not. 4294967296 is 2^32, which
// would wrap to an acceptable 0 in 32 bits. The 32-digit rows allow all of int64_t, so there the
// overflow itself must be reported as out of range.
TEST(ParseNumber, WholeWordsInRangeOnly) {
  const IntegerCase cases[] = {
      {"0", 0, 10, NUMBER_OK, 0},
      {"10", 0, 10, NUMBER_OK, 10},
      {"+20", 0, 100, NUMBER_OK, 20},
      {"-5", -50, 50, NUMBER_OK, -5},
      {"007", 0, 10, NUMBER_OK, 7},
      {"11", 0, 10, NUMBER_OUT_OF_RANGE, 0},
      {"-1", 0, 10, NUMBER_OUT_OF_RANGE, 0},
      {"-2147483648", 0, INT_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"2147483648", INT_MIN, INT_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"99999999999", 0, INT_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"4294967296", 0, INT_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"99999999999999999999999999999999", INT64_MIN, INT64_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"-99999999999999999999999999999999", INT64_MIN, INT64_MAX, NUMBER_OUT_OF_RANGE, 0},
      {"", 0, 10, NUMBER_MISSING, 0},
      {"x", 0, 10, NUMBER_NOT_A_NUMBER, 0},
      {"5x", 0, 10, NUMBER_NOT_A_NUMBER, 0},
      {"-", 0, 10, NUMBER_NOT_A_NUMBER, 0},
      {"+-3", -10, 10, NUMBER_NOT_A_NUMBER, 0},
      {"3 ", 0, 10, NUMBER_NOT_A_NUMBER, 0},
      {" 3", 0, 10, NUMBER_NOT_A_NUMBER, 0},
      {"0x10", 0, 100, NUMBER_NOT_A_NUMBER, 0},
      {"1e3", 0, 10000, NUMBER_NOT_A_NUMBER, 0},
      {"8/8/8/8/8/8/8/8", 0, INT_MAX, NUMBER_NOT_A_NUMBER, 0},
      {"KQkq", 0, INT_MAX, NUMBER_NOT_A_NUMBER, 0},
      {"*", 0, INT_MAX, NUMBER_NOT_A_NUMBER, 0},
  };
  for (const IntegerCase& c : cases) {
    int64_t value = -12345;
    EXPECT_EQ(ParseNumber(c.text, c.low, c.high, &value), c.status) << c.text;
    EXPECT_EQ(value, c.status == NUMBER_OK ? c.value : -12345) << c.text;
  }
}

// The bounds are in scaled units and apply after rounding: 1000.001 becomes 100000.1, rounds to
// 100000 and passes, while 1000.01 becomes 100001 and is refused. Halves go up, so 0.005 gives 1.
TEST(ParseScaledNumber, FractionsRoundToTheUnit) {
  const IntegerCase cases[] = {
      {"2.5", 0, 100000, NUMBER_OK, 250},
      {"0.004", 0, 100000, NUMBER_OK, 0},
      {"0.005", 0, 100000, NUMBER_OK, 1},
      {"3", 0, 100000, NUMBER_OK, 300},
      {".5", 0, 100000, NUMBER_OK, 50},
      {"7.", 0, 100000, NUMBER_OK, 700},
      {"1000.001", 0, 100000, NUMBER_OK, 100000},
      {"1000.01", 0, 100000, NUMBER_OUT_OF_RANGE, 0},
      {"-1", 0, 100000, NUMBER_OUT_OF_RANGE, 0},
      {"1e300", 0, 100000, NUMBER_NOT_A_NUMBER, 0},
      {"inf", 0, 100000, NUMBER_NOT_A_NUMBER, 0},
      {"nan", 0, 100000, NUMBER_NOT_A_NUMBER, 0},
      {"1.2.3", 0, 100000, NUMBER_NOT_A_NUMBER, 0},
      {".", 0, 100000, NUMBER_NOT_A_NUMBER, 0},
      {"99999999999999999999999999999999999999999", 0, 100000, NUMBER_OUT_OF_RANGE, 0},
  };
  for (const IntegerCase& c : cases) {
    int64_t value = -12345;
    EXPECT_EQ(ParseScaledNumber(c.text, 100, c.low, c.high, &value), c.status) << c.text;
    EXPECT_EQ(value, c.status == NUMBER_OK ? c.value : -12345) << c.text;
  }
}

TEST(ReadNumber, LeavesTheFieldAloneWhenRefused) {
  ResetGameForTests();
  int field = 42;
  EXPECT_FALSE(ReadNumber("99999999999", "depth", 0, 60, &field));
  EXPECT_FALSE(ReadNumber("ten", "depth", 0, 60, &field));
  EXPECT_EQ(field, 42);
  EXPECT_TRUE(ReadNumber("60", "depth", 0, 60, &field));
  EXPECT_EQ(field, 60);
}

// Each colon multiplies what came before by 60: "1:00:00" is (1 * 60 + 0) * 60 + 0 = 3600. Empty
// text is 0, not the refusal value -1.
TEST(ParseTime, ColonsMultiplyAndOtherTextIsRefused) {
  ResetGameForTests();
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"5", 5},           {"1:30", 90},        {"1:00:00", 3600}, {"0:10", 10},
      {"", 0},            {"8/8/8/8/8/8/8/8", -1}, {"-deep", -1},  {"x", -1},
      {"1a", -1},         {"4294967296", -1},  {"99999999999:99", -1},
      {"1:99999999999999999999", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTime(c.text), c.value) << c.text;
}

}  // namespace
