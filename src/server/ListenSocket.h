#pragma once
// The one socket call of the service: raising a listening socket's backlog.

namespace trelvik {

// Queue up to 512 connections not yet accepted on the listening socket Fd (listen(2) again on
// a listening socket only changes its backlog). Nothing happens on failure: the old backlog
// stays.
void RaiseListenBacklog(int Fd);

}  // namespace trelvik
