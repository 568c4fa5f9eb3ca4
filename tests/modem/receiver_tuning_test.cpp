// The receiver's tuning constants by name, as kenbey-modem rx --tune sets them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "modem/demodulator.h"
#include "modem/receiver_tuning.h"

namespace {

using modem::ReceiverTuning;

// Each key reaches its own constant and no other's.
TEST(ReceiverTuning, EachKeySetsItsOwnConstantAlone) {
  const ReceiverTuning defaults;
  std::set<std::string> names;
  for (const modem::TuningKey& key : modem::tuning_keys()) {
    SCOPED_TRACE(key.name);
    EXPECT_TRUE(names.insert(key.name).second) << "named twice";
    // Take the end of the key's range that differs from the default: the highest, or the lowest
    // where the default is already the highest. Writing the default back would leave t equal to
    // defaults and prove nothing.
    const double value = std::stod(modem::tuning_value(defaults, key)) == key.highest ? key.lowest : key.highest;
    ReceiverTuning t;
    // A null return means the text was accepted. std::to_string writes six decimals, so keys that
    // want a whole number must take one written like 5.000000.
    ASSERT_EQ(modem::set_tuning(t, std::string(key.name) + "=" + std::to_string(value)), nullptr);
    EXPECT_FALSE(t == defaults);
    for (const modem::TuningKey& other : modem::tuning_keys()) {
      // Compared by address, so both calls of tuning_keys() must hand out the same elements, not
      // copies.
      if (&other == &key) {
        EXPECT_DOUBLE_EQ(std::stod(modem::tuning_value(t, other)), value);
      } else {
        EXPECT_EQ(modem::tuning_value(t, other), modem::tuning_value(defaults, other)) << other.name << " moved too";
      }
    }
  }
}

TEST(ReceiverTuning, RefusesWhatItCannotSet) {
  struct Case {
    const char* text;
    const char* why_begins;
  };
  // nan and inf need their own cases because the standard number parsers accept them.
  for (const Case& c : {Case{"squelch.open", "needs key=value"}, Case{"=4", "no such key"},
                        Case{"squelch.opne=4", "no such key"}, Case{"squelch.open=", "the value is not"},
                        Case{"squelch.open=4x", "the value is not"}, Case{"squelch.open=nan", "the value is not"},
                        Case{"squelch.open=inf", "the value is not"}, Case{"squelch.open=0.99", "the value is out"},
                        Case{"rate.forget=2.5", "the value must be a whole"}}) {
    ReceiverTuning t;
    const char* why = modem::set_tuning(t, c.text);
    ASSERT_NE(why, nullptr) << c.text;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(why).rfind(c.why_begins, 0), 0u) << c.text << ": " << why;
    EXPECT_TRUE(t == ReceiverTuning{}) << c.text << " changed the tuning";
  }
}

// The squelch's steps move both thresholds from the tuning's, by its step.
TEST(ReceiverTuning, SquelchStepsReadTheTuning) {
  modem::SquelchTuning s;
  EXPECT_FLOAT_EQ(s.open_at(modem::kDefaultSquelchStep), 4.6f);
  EXPECT_FLOAT_EQ(s.close_at(modem::kDefaultSquelchStep), 3.3f);
  // The numbers fit 0.4 a step around a default step of 3: 4.6 + 2 * 0.4 = 5.4, and for closing
  // 3.3 - 2 * 0.4 = 2.5.
  EXPECT_FLOAT_EQ(s.open_at(5), 5.4f);
  EXPECT_FLOAT_EQ(s.close_at(1), 2.5f);
  s.open = 6.0f;
  s.step = 1.0f;
  EXPECT_FLOAT_EQ(s.open_at(4), 7.0f);
  modem::DemodulatorOptions o;
  modem::set_squelch_step(o, 0);
  EXPECT_FALSE(o.squelch);
  // Step 0 only switched the squelch off; a later nonzero step must switch it on again.
  modem::set_squelch_step(o, 7);
  EXPECT_TRUE(o.squelch);
  EXPECT_EQ(o.squelch_step, 7);
}

}  // namespace
