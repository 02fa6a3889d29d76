// corvane-run. Most runs in CI print a few lines from a script that touches
// no device, and loading Qt costs such a run more than the script itself:
// this small front runs those itself, on the engine alone, and hands every
// other command line to the Qt runner unchanged (plain_run.h, hand_over.h).
#include "cli/front/hand_over.h"
#include "cli/front/plain_run.h"

int main(int argc, char** argv) {
  if (const auto plain = corvane::plain_run_of(argc, argv)) return corvane::run_plain(*plain);
  return corvane::hand_over(argc, argv);
}
