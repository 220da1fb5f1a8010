// Analyses JavaScript and TypeScript sources with the shipped rule sets.
#pragma once

#include <memory>
#include <string>

#include "internal/parts/analyzer/usecase/languages/javascript/usecase.h"
#include "support/analysis.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

// One analysed file, in its own chain unless it is given one.
struct JsFile {
  ChainTables ownChain;
  ChainTables& chain;  // as the file left it
  std::shared_ptr<FileBuilder> data;

  explicit JsFile(const std::string& source, const std::string& language = "JavaScript",
                  const std::string& shortPath = "src/app.js", Links imports = {})
      : chain(ownChain) {
    analyze(source, language, shortPath, std::move(imports));
  }
  JsFile(const std::string& source, const std::string& language, const std::string& shortPath,
         ChainTables& given, Links imports = {})
      : chain(given) {
    analyze(source, language, shortPath, std::move(imports));
  }
  JsFile(const JsFile&) = delete;
  JsFile& operator=(const JsFile&) = delete;

  // The one node of that syntax kind whose text is `text` (reachable or
  // not: declarations are searched too).
  model::CustomNode* Node(const std::string& kind, const std::string& text) const {
    std::vector<model::CustomNode*> roots{data->TrustBoundaryNode};
    for (auto& [name, decl] : data->DeclarationNodes) {
      for (auto& [scope, info] : decl) {
        if (info.Node != nullptr) roots.push_back(info.Node);
      }
    }
    for (auto& [name, router] : data->Routers) roots.push_back(router);
    model::CustomNode* found = nullptr;
    for (model::CustomNode* root : roots) {
      for (model::CustomNode* n : testing::ReachableNodes(root)) {
        if (n->HasNode() && kind == ts_node_type(n->Node) && testing::NodeText(*data, n) == text) {
          found = n;
        }
      }
    }
    EXPECT_NE(found, nullptr) << kind << " " << text;
    return found;
  }

  // The declaration node of a name in a scope; null when none.
  model::CustomNode* Declared(const std::string& name, const std::string& scope = "") const {
    return DeclaredNode(*data, name, scope);
  }

 private:
  void analyze(const std::string& source, const std::string& language, const std::string& shortPath,
               Links imports) {
    testing::SourceCase c;
    c.Language = language;
    c.ShortPath = shortPath;
    c.Source = source;
    c.Imports = std::move(imports);
    data = testing::Analyze(NewJSAnalyzerUC, c, chain);
  }
};

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
