// The language analyser of JavaScript and TypeScript files and its binder
// tables.
#pragma once

#include <memory>

#include "internal/parts/analyzer/usecase/languages/languages.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// The default analyser of a JavaScript or TypeScript file; TypeScript differs
// only in its grammar and in the rule files it loads.
class JSAnalyzerUC : public LanguageAnalyzer {
 public:
  explicit JSAnalyzerUC(std::shared_ptr<LanguageAnalyzer> analyzer)
      : LanguageAnalyzer_(std::move(analyzer)) {}

  model::Result<std::shared_ptr<FileBuilder>> AnalyzeBase() override;
  model::Result<std::shared_ptr<FileBuilder>> AnalyzeAdvanced() override {
    return LanguageAnalyzer_->AnalyzeAdvanced();
  }
  model::NodeListMap ConnectImports(FileBuilder& data, const Links& imports,
                                    const ImportIsDirectory& importIsDirectory) override {
    return LanguageAnalyzer_->ConnectImports(data, imports, importIsDirectory);
  }
  void SetBinders(Binders base, Binders advanced) override {
    LanguageAnalyzer_->SetBinders(std::move(base), std::move(advanced));
  }

 private:
  std::shared_ptr<LanguageAnalyzer> LanguageAnalyzer_;
};

// The base-pass binders: "declarations", "import_paths", "calls",
// "export_paths", tried in that order.
Binders BaseBinders();
// The advanced-pass binders: "routing", "route_node", "hash", "storage",
// "storage_node", "external_entity", tried in that order.
Binders AdvancedBinders();

// The analyser of one JavaScript or TypeScript file with its binder tables
// installed; arguments as for NewDefaultAnalyzerUC.
std::shared_ptr<LanguageAnalyzer> NewJSAnalyzerUC(model::CustomTree tree,
                                                  std::shared_ptr<const model::RulesetMap> rules);

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
