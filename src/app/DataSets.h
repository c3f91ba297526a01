#pragma once
// A test-data file's sets as loaded. They never change once loaded, and every command, the
// kernel session's shared data and the results records read the same array: whether two of
// them are the same sets is a matter of identity, never of hashing their content again.

#include <cstddef>
#include <memory>
#include <utility>

#include "validation/TestData.h"

namespace trelvik {

class TDataSets {
 public:
  // No sets (a file not loaded).
  TDataSets();
  explicit TDataSets(TTestDataArray Sets)
      : FSets(std::make_shared<const TTestDataArray>(std::move(Sets))) {}

  const TTestDataArray& operator*() const { return *FSets; }
  const TTestDataArray* operator->() const { return FSets.get(); }
  size_t size() const { return FSets->size(); }
  bool empty() const { return FSets->empty(); }
  // The same loaded sets (a copy of this object), not merely equal ones.
  bool SameAs(const TDataSets& Other) const { return FSets == Other.FSets; }

 private:
  std::shared_ptr<const TTestDataArray> FSets;
};

}  // namespace trelvik
