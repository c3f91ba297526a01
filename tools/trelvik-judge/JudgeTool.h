#pragma once
// trelvik-judge: the organiser's program on each benchmark machine.
//   key new --key=FILE     a new Ed25519 key; prints the public key for trelvik-server judge add
//   key public --key=FILE  prints the public key again
//   serve --server=URL --key=FILE --hidden-data=DIR [--once] [...]
//                          takes jobs from the server's queue, judges them, posts signed records

#include <iosfwd>
#include <string>
#include <vector>

namespace trelvik {

// Exit codes: 0 done; 1 an error (named on Err); 2 a usage error.
int RunJudgeTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

}  // namespace trelvik
