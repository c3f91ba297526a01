#pragma once
// The leaderboard kept between requests: the rankings made again only when the stored records
// changed (a newer run, a record removed, a token added or revoked), by one request at a time
// while the others are answered from the board before; and no untrusted uploader fills it,
// since at most UNTRUSTEDROWSSHOWN rows of each are kept.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/Queries.h"
#include "server/Ranking.h"

namespace trelvik {

inline constexpr size_t UNTRUSTEDROWSSHOWN = 100;
inline constexpr size_t BOARDPAGEROWS = 50;

struct TBoard {
  std::string Version;  // BoardVersion when it was made
  std::vector<TBoardClass> Classes;
  std::vector<TMachineView> Machines;
  std::map<std::string, size_t> HiddenRows;  // per untrusted uploader: rows left out
};

// What the stored records' state is summed up by: the newest run id, the number of runs and
// of tokens, valid and revoked. Any upload, removal or revocation changes it.
std::string BoardVersion(TDatabase& Db);
// The same but for the number of runs: cheap at any size (on PostgreSQL a count is a scan).
std::string NewestVersion(TDatabase& Db);
int64_t StoredRuns(TDatabase& Db);

// Keeps at most Limit rows of each untrusted uploader, in the board's order; counts the others.
void CapUntrustedRows(std::vector<TBoardClass>& Board, size_t Limit,
                      std::map<std::string, size_t>& Hidden);

// One page of the board: rows (Page - 1) * BOARDPAGEROWS + 1 on of each list of each class and
// of the machines, with what the page's links and notes need.
struct TBoardPage {
  size_t Page = 1, Pages = 1;
  std::vector<TBoardClass> Classes;
  std::vector<TMachineView> Machines;
  // Per class: the rows of its ranked, other-data and not-ranked lists in the whole board.
  std::map<std::string, std::vector<size_t>> Totals;
  size_t MachineTotal = 0;
  std::map<std::string, size_t> HiddenRows;
};
TBoardPage PageOf(const TBoard& Board, size_t Page);

class TBoardCache {
 public:
  explicit TBoardCache(std::set<std::string> KnownData) : FKnownData(std::move(KnownData)) {}
  std::shared_ptr<const TBoard> Get(TDatabase& Db);

 private:
  std::set<std::string> FKnownData;
  std::mutex FMutex;
  std::condition_variable FMade;
  bool FMaking = false;
  std::shared_ptr<const TBoard> FBoard;
  // The number of runs, counted at most once a second: only a removal of records changes it
  // without a newer run id, and a removal shows within that second.
  int64_t FRuns = -1;
  std::chrono::steady_clock::time_point FCounted;
  std::string FCountedWith;  // the rest of the version when it was counted
};

}  // namespace trelvik
