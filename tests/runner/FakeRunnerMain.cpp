// A runner that answers wrongly, as a broken or forged runner would; the kernel name picks how.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runner/protocol/RunnerProtocol.h"

using namespace trelvik::runner;

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  for (;;) {
    TRunnerRequest request;
    if (read(ControlFd, &request, sizeof request) != sizeof request) return 0;
    TRunnerReply reply;
    reply.Op = request.Op;
    reply.JobId = request.JobId;
    reply.Digit = '4';
    if (request.Op == TOp::Hello) {
      (void)!write(ControlFd, &reply, sizeof reply);
      continue;
    }
    if (mode == "out-of-turn") reply.JobId += 7;
    if (mode == "claims-all-done") reply.Done = request.Count;
    if (mode == "fast-clock") {
      reply.Done = 0;
      reply.Ticks[0] = reply.Ticks[1] = 5;
    }
    if (mode == "short") {
      (void)!write(ControlFd, &reply, 8);
      continue;
    }
    if (mode == "twice") (void)!write(ControlFd, &reply, sizeof reply);
    (void)!write(ControlFd, &reply, sizeof reply);
  }
}
