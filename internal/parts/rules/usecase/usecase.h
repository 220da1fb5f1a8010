// The rules use case and the decoding of rule and keyword files.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>
#include <vector>

#include "internal/domain/model/analysis.h"
#include "internal/parts/parser/parser.h"
#include "internal/parts/rules/rules.h"
#include "rules/embedded.h"

namespace tarvex::parts::rules::usecase {

// A rules use case reading the given tree of rule files (by default the one
// compiled into the program). The parser is held but not used.
std::shared_ptr<IRulesUC> NewRulesUC(
    std::shared_ptr<parser::IParserUC> parser,
    const std::vector<::tarvex::rules::EmbeddedFile>& tree = ::tarvex::rules::EmbeddedFiles());

// Decodes rule files, in list order, into one map: the rules of one rule-set
// name gathered across the files, each top-level rule carrying a copy of its
// file's import block. With a grammar, every kind and field is resolved
// against it. Fails on the first file that does not decode, with an error
// naming the place in it (tools/yaml.h); keys a record does not know are
// ignored, a duplicate key is an error.
model::Result<model::RulesetMap> UnmarshalRulesets(const std::vector<model::FileData>& files,
                                                   const TSLanguage* grammar = nullptr);

// Decodes a keyword file; an error naming the place when it does not decode.
model::Result<model::SearchKeywords> UnmarshalKeywords(std::string_view content);

}  // namespace tarvex::parts::rules::usecase
