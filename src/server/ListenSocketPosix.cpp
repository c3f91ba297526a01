#include <sys/socket.h>

#include "server/ListenSocket.h"

namespace trelvik {

void RaiseListenBacklog(int Fd) {
  ::listen(Fd, 512);
}

}  // namespace trelvik
