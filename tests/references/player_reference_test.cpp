// The player on the embedded soundtrack and on the fixture modules, run
// afresh and held against tests/references/player.txt: hazeloop-mod's
// render in every output format, one digest per second of sound, and its
// trace to the song's end, one digest per 50 ticks. A difference names the
// module, the run, the second or block of ticks, and how to look at it.
#include "references/player_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "references/reference_support.h"

namespace {

using references::Words;

constexpr const char* kFile = "player.txt";

// How one run differs: `detail` names the first line that differs and how
// to look at it, `count` says how many lines do; both empty when none does.
struct Difference {
  std::string detail, count;
};

Difference Compare(const std::string& module, const std::string& run,
                   const std::vector<std::string>& ref, const std::vector<std::string>& now) {
  Difference d;
  int differing = 0;
  const size_t n = std::max(ref.size(), now.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string a = i < ref.size() ? ref[i] : "(no line)";
    const std::string b = i < now.size() ? now[i] : "(no line)";
    if (a == b) continue;
    ++differing;
    if (!d.detail.empty()) continue;
    const std::vector<std::string> w = Words(i < ref.size() ? a : b);
    std::string where = w.size() > 2 ? w[2] : "?";
    if (where == "end")
      where = "the end of the run";
    else
      where = (run == "trace" ? "block " : "second ") + where +
              (w.size() > 4 ? " (ticks " + w[4] + ")" : "");
    d.detail = "    first at " + where + ": the " + (run == "trace" ? "trace" : "sound") +
               " differs\n      reference: " + a + "\n      now:       " + b +
               "\n    to look at it: " + playerref::HowToLook(module, run) + "\n";
  }
  if (differing != 0)
    d.count =
        std::to_string(differing) + " of " + std::to_string(n) +
        (run == "trace" ? " lines (blocks of ticks and the end)" : " lines (seconds and the end)");
  return d;
}

class PlayerReference : public ::testing::Test {
 public:
  explicit PlayerReference(std::string module) : module_(std::move(module)) {}

  void TestBody() override {
    std::string message;
    int differing = 0;
    for (const std::string& run : playerref::RunNames()) {
      const std::string prefix = module_ + " " + run + " ";
      bool found = false;
      const std::vector<std::string> ref =
          references::ReadLines(references::ReferencePath(kFile), prefix, found);
      ASSERT_TRUE(found) << references::ReferencePath(kFile) << " cannot be read";
      ASSERT_FALSE(ref.empty()) << kFile << " has no lines for " << module_ << " " << run
                                << "; scripts/update-references.sh writes them";
      const std::string fresh = playerref::Lines(module_, run);
      const Difference d = Compare(module_, run, ref, references::LinesWith(fresh, prefix));
      if (d.count.empty()) continue;
      // The first two runs that differ in detail, the others by their count.
      message += "  " + run + ": " + d.count + " differ\n" + (++differing <= 2 ? d.detail : "");
    }
    EXPECT_TRUE(message.empty()) << module_ << " (" << playerref::ModuleAbout(module_)
                                 << "): the player's output differs from tests/references/" << kFile
                                 << "\n"
                                 << message
                                 << "  if the change is meant, scripts/update-references.sh "
                                    "rewrites the references\n";
  }

 private:
  std::string module_;
};

// One test per module: PlayerReference.embedded, PlayerReference.effects, ...
const bool kRegistered = [] {
  for (const std::string& module : playerref::ModuleNames())
    ::testing::RegisterTest("PlayerReference", module.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [module]() -> ::testing::Test* { return new PlayerReference(module); });
  return true;
}();

}  // namespace
