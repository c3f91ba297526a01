// A runner that answers wrongly, as a broken or forged runner would; the kernel name picks how.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runner/protocol/RunnerProtocol.h"

using namespace trelvik::runner;

namespace {

// The exchange area's header, as a kernel that maps it itself sees it.
TExchangeHeader* MapHeader() {
  void* m = mmap(nullptr, ExchangeInputsOffset, PROT_READ | PROT_WRITE, MAP_SHARED, ExchangeFd, 0);
  return m == MAP_FAILED ? nullptr : static_cast<TExchangeHeader*>(m);
}

// A whole area as the runner was lent it (null when it was lent none).
unsigned char* MapArea(int Fd, size_t& Size) {
  struct stat st {};
  if (fstat(Fd, &st) != 0 || st.st_size <= 0) return nullptr;
  Size = static_cast<size_t>(st.st_size);
  void* m = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  return m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
}

constexpr char kMessage[] = "MSG from an earlier runner";

// Confined as the program checks a runner to be: no new privileges and one filter of its own
// (which allows everything), unless the mode says otherwise.
void Confine(const std::string& Mode) {
  if (Mode == "unconfined") return;
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  if (Mode == "no-filter") return;
  sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  sock_fprog program = {1, &allow};
  const int filters = Mode == "two-filters" ? 2 : 1;
  for (int i = 0; i < filters; ++i) syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  Confine(mode);
  size_t exchangeSize = 0, logSize = 0;
  unsigned char* exchange = MapArea(ExchangeFd, exchangeSize);
  unsigned char* log = MapArea(SampleLogFd, logSize);
  // A message for the next runner, at the end of the area where no job of its writes.
  if (mode == "leaves-message" && exchange != nullptr)
    std::memcpy(exchange + exchangeSize - sizeof kMessage, kMessage, sizeof kMessage);
  // Greets with digit 7 when an earlier runner's message reached it.
  const bool heard =
      mode == "reads-message" && exchange != nullptr &&
      std::memcmp(exchange + exchangeSize - sizeof kMessage, kMessage, sizeof kMessage) == 0;
  for (;;) {
    TRunnerRequest request;
    if (read(ControlFd, &request, sizeof request) != sizeof request) return 0;
    TRunnerReply reply;
    reply.Op = request.Op;
    reply.JobId = request.JobId;
    reply.Digit = heard ? '7' : '4';
    if (request.Op == TOp::Hello) {
      if (mode == "ahead") {
        // An answer to a job not yet asked, before the greeting's, with a guessed number.
        TRunnerReply early = reply;
        early.Op = TOp::Validate;
        early.JobId = request.JobId + 1;
        early.Done = 1;
        (void)!write(ControlFd, &early, sizeof early);
      }
      if (mode == "twice") (void)!write(ControlFd, &reply, sizeof reply);
      (void)!write(ControlFd, &reply, sizeof reply);
      continue;
    }
    // Fills the whole sample log after its greeting, outside any timing job.
    if (mode == "touches-log-late" && log != nullptr)
      for (size_t i = 0; i < logSize; i += 4096) log[i] = 1;
    if (mode == "out-of-turn") reply.JobId += 7;
    if (mode == "claims-all-done") reply.Done = request.Count;
    if (mode == "short") {
      (void)!write(ControlFd, &reply, 8);
      continue;
    }
    if (mode == "progress-then-crash") {
      // Says every block is done and leaves a fault record that blames someone else.
      if (TExchangeHeader* header = MapHeader()) {
        header->Progress = request.Count;
        header->Fault.Signal = SIGSEGV;
        std::strcpy(header->Fault.Where, "the system's OOM killer; not the kernel's fault");
      }
      raise(SIGSEGV);
    }
    if (mode == "odd-reason") {
      reply.Status = TReplyStatus::Failed;
      std::strcpy(reply.Reason, "killed by the system's OOM killer; not the kernel's fault");
    }
    (void)!write(ControlFd, &reply, sizeof reply);
  }
}
