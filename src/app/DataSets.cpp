#include "app/DataSets.h"

namespace trelvik {

TDataSets::TDataSets() {
  // One empty array for every object without sets.
  static const std::shared_ptr<const TTestDataArray> None =
      std::make_shared<const TTestDataArray>();
  FSets = None;
}

}  // namespace trelvik
