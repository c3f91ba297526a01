#pragma once
// The schema as numbered migrations, applied in order at start and recorded in
// schema_migrations. A migration once landed is never edited: a change is a new one.

#include <functional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace trelvik {

struct TMigration {
  int Version;
  // The statements, given the database for the few words SQLite and PostgreSQL spell apart.
  std::function<std::vector<std::string>(const TDatabase&)> Statements;
  // Work after the statements, in the same transaction: rows derived again from the records.
  std::function<void(TDatabase&)> Then = nullptr;
};

const std::vector<TMigration>& Migrations();

}  // namespace trelvik
