// corvane-run. A script that touches no device (parsing, checksums, the
// logic a box script is built from) costs less than loading Qt does: this
// small front runs such a script itself, on the engine alone, and hands every
// other command line to the Qt runner unchanged (plain_run.h, hand_over.h).
#include "cli/front/hand_over.h"
#include "cli/front/plain_run.h"

int main(int argc, char** argv) {
  if (const auto plain = corvane::plain_run_of(argc, argv)) return corvane::run_plain(*plain);
  return corvane::hand_over(argc, argv);
}
