// The virtual clock: event order, cancellation, time spent in work and the
// CPU speed model.
#include "machine/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"

namespace {

using machine::kPsPerUs;
using machine::VTime;

std::vector<int> gOrder;

void Record(void* ctx) {
  gOrder.push_back(int(reinterpret_cast<intptr_t>(ctx)));
}

// Carries a small number in the context pointer itself, which Record casts back; nothing is ever
// dereferenced.
void* Tag(intptr_t v) {
  return reinterpret_cast<void*>(v);
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::MachineReset(machine::MachineConfig{});
    gOrder.clear();
  }
};

// Spending 25 us runs the events due at 10 and 20 us and leaves the one at 30, which runs once the
// next 10 us take the clock to 35. Tags 2 and 22 share 20 us.
TEST_F(ClockTest, EventsRunInTimeOrderAndTiesInSchedulingOrder) {
  VTime t0 = machine::Now();
  machine::ScheduleAt(t0 + 30 * kPsPerUs, Record, Tag(3));
  machine::ScheduleAt(t0 + 10 * kPsPerUs, Record, Tag(1));
  machine::ScheduleAt(t0 + 20 * kPsPerUs, Record, Tag(2));
  machine::ScheduleAt(t0 + 20 * kPsPerUs, Record, Tag(22));
  // Were the cancellation to fail, 99 would appear between 1 and 2.
  machine::EventHandle h = machine::ScheduleAt(t0 + 15 * kPsPerUs, Record, Tag(99));
  machine::Cancel(h);
  EXPECT_FALSE(h.valid());
  machine::SpendTime(25 * kPsPerUs);
  EXPECT_EQ(gOrder, (std::vector<int>{1, 2, 22}));
  EXPECT_EQ(machine::Now(), t0 + 25 * kPsPerUs);
  machine::SpendTime(10 * kPsPerUs);
  EXPECT_EQ(gOrder, (std::vector<int>{1, 2, 22, 3}));
}

VTime gSeenAt = 0;
void SeeTime(void*) {
  gSeenAt = machine::Now();
}

// The 100 us pass in a single call, yet the callback must read 7 us: the clock stands at the due
// time while an event runs.
TEST_F(ClockTest, AnEventSeesItsOwnTime) {
  VTime t0 = machine::Now();
  machine::ScheduleAt(t0 + 7 * kPsPerUs, SeeTime, nullptr);
  machine::SpendTime(100 * kPsPerUs);
  EXPECT_EQ(gSeenAt, t0 + 7 * kPsPerUs);
}

TEST_F(ClockTest, ChargedWorkBecomesTimeByModel) {
  struct Case {
    const char* model;
    double expected_us;  // for one million reference cycles
  };
  for (Case c : {Case{"486dx2-66", 15000}, Case{"pentium-100", 5469}, Case{"386sx-16", 125000}}) {
    machine::MachineConfig cfg;
    cfg.cpu = machine::FindCpuModel(c.model);
    ASSERT_NE(cfg.cpu, nullptr) << c.model;
    machine::MachineReset(cfg);
    VTime t0 = machine::Now();
    // A thousand charges of 1000 make the million cycles, so 15000 us means 15 ns a cycle. CpuSync
    // precedes the reading so that charges still outstanding count.
    for (int i = 0; i < 1000; ++i) machine::CpuCharge(1000);
    machine::CpuSync();
    // The BIOS timer tick runs in between and adds its own few microseconds.
    EXPECT_NEAR(double(machine::Now() - t0) / 1e6, c.expected_us, 50.0) << c.model;
  }
}

TEST_F(ClockTest, UnknownModelIsNotFound) {
  EXPECT_EQ(machine::FindCpuModel("z80"), nullptr);
}

}  // namespace
