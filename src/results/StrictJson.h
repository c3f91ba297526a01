#pragma once
// JSON parsing that refuses what nlohmann's parser lets through: a key twice in one object
// (the parser keeps the last, so a line with two "score" keys would show one of them), and
// nesting deeper than a run record has. Errors name the field as "run.kernels[0].score".

#include <nlohmann/json.hpp>
#include <string>

namespace trelvik {

// Raises Exception "Results: <reason>" where Text is not one strict JSON value. Root names
// the value in messages ("run").
nlohmann::ordered_json ParseStrictJson(const std::string& Text, const std::string& Root);

}  // namespace trelvik
