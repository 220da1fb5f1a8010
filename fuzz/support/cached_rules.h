// The compiled-in rule sets and keyword lists, decoded once per process:
// decoding them costs far more than analysing one small file.
#pragma once

#include <memory>

#include "internal/parts/rules/rules.h"

namespace tarvex::fuzz {

// A rules use case that answers every call after the first of its kind from
// what the program's own use case gave.
std::shared_ptr<parts::rules::IRulesUC> CachedRules();

}  // namespace tarvex::fuzz
