// Numbers read and write the same under a comma-decimal locale, which a Qt
// application adopts from the user's environment (LC_NUMERIC included).
#include <clocale>
#include <cstdio>
#include <string>

#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

class CommaLocaleTest : public ScriptTest {
 protected:
  void SetUp() override {
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    saved_ = std::setlocale(LC_ALL, nullptr);
    // No silent skip: without the locale this test would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    // Checks that the C library really writes 1,5 here, so the engine's numbers are exercised
    // under a comma locale.
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the C library does not write a decimal comma under de_DE.UTF-8";
    // The engine is created only after the switch, so it runs entirely under the comma locale.
    ScriptTest::SetUp();
  }
  void TearDown() override {
    // The engine is torn down first, before the locale it ran under is restored.
    ScriptTest::TearDown();
    std::setlocale(LC_ALL, saved_.c_str());
  }

  std::string saved_;
};

// The comma never acts as a decimal point: parseFloat('1,5') stops at it and gives 1.
TEST_F(CommaLocaleTest, NumbersKeepTheirPoint) {
  const EvalCase cases[] = {
      {"var x = 1.5; x", "1.5"},
      {"0.25 + 0.5", "0.75"},
      {"3 / 2", "1.5"},
      {"-2.5e-3", "-0.0025"},
      {"123456789012345.5", "123456789012345.500000"},
      {"1e300 == 1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160", "true"},
      {"1e21", "1000000000000000000000"},
      {"parseFloat('2.75')", "2.75"},
      {"parseFloat('  -0.5e1x')", "-5"},
      {"parseFloat('1,5')", "1"},
      {"parseFloat('0x1A')", "26"},
      {"parseFloat('1e999')", "Infinity"},
      {"parseFloat('1e-999') == 0", "true"},
      {"JSON.parse('[3.5]')[0]", "3.5"},
      {"JSON.parse('[-0.25e2, -0x10]')[1]", "-16"},
      {"JSON.stringify({a: 7 / 2, b: [0.1, 2]})", "{\"b\":[0.1,2],\"a\":3.5}"},
      {"(2.5).toFixed(2)", "2.50"},
      {"(1 / 3).toFixed(5)", "0.33333"},
      {"'n=' + 1.25", "n=1.25"},
      {"var o = {}; o[1.5] = 1; var k; for (k in o) {} k", "1.5"},
  };
  expect_all(cases);
  // print writes each argument followed by a space and ends with CR LF, using points as well; the
  // script's value is the final 0.
  EXPECT_EQ(eval("print(3 / 2, 0.1); 0"), "0");
  EXPECT_EQ(log_, "1.5 0.1 \r\n");
}

}  // namespace
}  // namespace corvane
