/*
 * Makes the leaderboard from the database, trims it and cuts it into pages. A version string
 * decides whether the board in memory still holds; if not, one thread makes the next with the
 * mutex released, while others get the old board or, when there is none, wait. Boards are shared
 * as const, so a request can go on reading one already replaced.
 */
#include "server/BoardCache.h"

#include <algorithm>

#include "server/FreeMemory.h"

namespace trelvik {

// MAX over no runs is null, written "-". Newest run 7 and three tokens, one revoked, give
// "7/3/1/"; BoardVersion appends the run count.
std::string NewestVersion(TDatabase& Db) {
  const TDbRow Row = Db.Query(
                           "SELECT (SELECT MAX(id) FROM runs), (SELECT COUNT(*) FROM tokens),"
                           " (SELECT COUNT(revoked) FROM tokens)")
                         .at(0);
  std::string Version;
  for (const std::optional<std::string>& V : Row) Version += V.value_or("-") + "/";
  return Version;
}

int64_t StoredRuns(TDatabase& Db) {
  return std::stoll(Db.Query("SELECT COUNT(*) FROM runs").at(0).at(0).value());
}

std::string BoardVersion(TDatabase& Db) {
  return NewestVersion(Db) + std::to_string(StoredRuns(Db));
}

void CapUntrustedRows(std::vector<TBoardClass>& Board, size_t Limit,
                      std::map<std::string, size_t>& Hidden) {
  // Counted across all classes and lists, so Limit holds for the whole board. With Limit 2, an
  // uploader's third row is removed and adds 1 to Hidden.
  std::map<std::string, size_t> Shown;
  for (TBoardClass& C : Board)
    for (std::vector<TBoardEntry>* List : {&C.Ranked, &C.OtherData, &C.Unranked})
      std::erase_if(*List, [&](const TBoardEntry& E) {
        // An untrusted row is one uploader's machine, never a trusted row's figures.
        if (E.Trusted || E.Machines.empty()) return false;
        const std::string& Uploader = E.Machines.front().Uploader;
        if (++Shown[Uploader] <= Limit) return false;
        ++Hidden[Uploader];
        return true;
      });
}

namespace {

template <class T>
std::vector<T> Slice(const std::vector<T>& All, size_t Page) {
  // Page must be at least 1, or the subtraction wraps. Of 120 rows, page 3 gets the last 20 and
  // page 4 none, both ends being held to 120.
  const size_t From = std::min(All.size(), (Page - 1) * BOARDPAGEROWS);
  const size_t To = std::min(All.size(), From + BOARDPAGEROWS);
  return std::vector<T>(All.begin() + static_cast<std::ptrdiff_t>(From),
                        All.begin() + static_cast<std::ptrdiff_t>(To));
}

}  // namespace

TBoardPage PageOf(const TBoard& Board, size_t Page) {
  TBoardPage P;
  P.Page = std::max<size_t>(Page, 1);
  size_t Longest = Board.Machines.size();
  for (const TBoardClass& C : Board.Classes) {
    TBoardClass S;
    S.Target = C.Target;
    S.Ranked = Slice(C.Ranked, P.Page);
    S.OtherData = Slice(C.OtherData, P.Page);
    S.Unranked = Slice(C.Unranked, P.Page);
    P.Totals[C.Target] = {C.Ranked.size(), C.OtherData.size(), C.Unranked.size()};
    Longest = std::max({Longest, C.Ranked.size(), C.OtherData.size(), C.Unranked.size()});
    P.Classes.push_back(std::move(S));
  }
  // Rounds up: 120 rows give (120 + 49) / 50 = 3 pages.
  P.Pages = std::max<size_t>(1, (Longest + BOARDPAGEROWS - 1) / BOARDPAGEROWS);
  P.Machines = Slice(Board.Machines, P.Page);
  P.MachineTotal = Board.Machines.size();
  P.HiddenRows = Board.HiddenRows;
  return P;
}

std::shared_ptr<const TBoard> TBoardCache::Get(TDatabase& Db) {
  // Read before the board is made, so a run stored meanwhile leaves this board under the older
  // version and a later call makes a new one.
  const std::string Newest = NewestVersion(Db);
  const auto Now = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> Lock(FMutex);
  // Counted again too when the rest changed, so one upload makes the board once, not twice.
  if (FRuns < 0 || Now - FCounted >= std::chrono::seconds(1) || Newest != FCountedWith) {
    Lock.unlock();
    const int64_t Runs = StoredRuns(Db);
    Lock.lock();
    FRuns = Runs;
    FCounted = Now;
    FCountedWith = Newest;
  }
  const std::string Version = Newest + std::to_string(FRuns);
  for (;;) {
    if (FBoard && FBoard->Version == Version) return FBoard;
    if (!FMaking) break;
    // Another request makes the new board; the one before serves meanwhile.
    if (FBoard) return FBoard;
    // On waking everything is checked again: if the maker failed, one waiter finds FMaking false
    // and takes over.
    FMade.wait(Lock);
  }
  FMaking = true;
  Lock.unlock();
  std::shared_ptr<TBoard> Board;
  try {
    Board = std::make_shared<TBoard>();
    Board->Version = Version;
    Board->Classes = Leaderboard(Db, FKnownData);
    CapUntrustedRows(Board->Classes, UNTRUSTEDROWSSHOWN, Board->HiddenRows);
    Board->Machines = AllMachines(Db);
  } catch (...) {
    // FMaking must be cleared on failure too, or later calls would keep getting the old board or
    // wait without end.
    Lock.lock();
    FMaking = false;
    FMade.notify_all();
    throw;
  }
  // The rankings read every stored row; what they freed goes back to the system rather than
  // stay with this thread.
  ReleaseFreeMemory();
  Lock.lock();
  FMaking = false;
  FBoard = Board;
  FMade.notify_all();
  return Board;
}

}  // namespace trelvik
