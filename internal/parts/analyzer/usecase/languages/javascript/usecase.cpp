/*
 * Assembles the analyser for a JavaScript or TypeScript file: a default analyser takes the tree
 * and the rules, a thin wrapper forwards to it, and one table of handlers per pass is installed
 * before the caller gets it.
 */
#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

model::Result<std::shared_ptr<FileBuilder>> JSAnalyzerUC::AnalyzeBase() {
  return LanguageAnalyzer_->AnalyzeBase();
}

Binders BaseBinders() {
  // New handler objects are made on each call, so two analysers share none of them.
  return {
      {"declarations", std::make_shared<NodeDeclaration>()},
      {"import_paths", std::make_shared<NodeImport>()},
      {"calls", std::make_shared<NodeCall>()},
      {"export_paths", std::make_shared<NodeExport>()},
  };
}

Binders AdvancedBinders() {
  return {
      {"routing", std::make_shared<NodeRouter>()},
      {"route_node", std::make_shared<NodeRoute>()},
      {"hash", std::make_shared<NodeHash>()},
      {"storage", std::make_shared<NodeStorage>()},
      {"storage_node", std::make_shared<NodeEntity>()},
      {"external_entity", std::make_shared<NodeExternalEntity>()},
  };
}

std::shared_ptr<LanguageAnalyzer> NewJSAnalyzerUC(model::CustomTree tree,
                                                  std::shared_ptr<const model::RulesetMap> rules) {
  auto analyzer =
      std::make_shared<JSAnalyzerUC>(NewDefaultAnalyzerUC(std::move(tree), std::move(rules)));
  // The wrapper hands both tables to the default analyser; without them either pass would end in
  // ErrNotSupported, so this comes before the return.
  analyzer->SetBinders(BaseBinders(), AdvancedBinders());
  return analyzer;
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
