// External entities: outside services the code sends requests to, and the
// attributes that imported identifiers give the places that use them.
#include <re2/re2.h>

#include <algorithm>

#include "internal/parts/analyzer/usecase/languages/javascript/binders.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages::javascript {

namespace {

// The text without any quote character (', " or `).
std::string WithoutQuotes(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == '\'' || c == '"' || c == '`'; }),
             text.end());
  return text;
}

// A template's placeholders (${A}/x, ${HOST}:${PORT}) stand for the text:
// their contents, trimmed and joined with ":"; the text itself otherwise.
std::string Placeholders(const std::string& text) {
  static const RE2* placeholder = new RE2(R"(\$\{([^}]+)\})");
  re2::StringPiece input(text);
  std::string content;
  std::string joined;
  bool any = false;
  while (RE2::FindAndConsume(&input, *placeholder, &content)) {
    std::string_view part = content;
    while (!part.empty() &&
           (part.front() == '\n' || part.front() == '\r' || part.front() == '\t')) {
      part.remove_prefix(1);
    }
    while (!part.empty() && (part.back() == '\n' || part.back() == '\r' || part.back() == '\t')) {
      part.remove_suffix(1);
    }
    if (any) joined += ':';
    joined += tools::TrimSpace(part);
    any = true;
  }
  return any ? joined : text;
}

// The host (and port) of a URL: what follows the scheme up to the first "/",
// "?" or "#", without the user information before an "@".
std::string HostOf(std::string_view rest) {
  rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

}  // namespace

Binding NodeExternalEntity::PerformBinding(FileBuilder& data, const model::RulesetNode& rule,
                                           model::LookupResult& match, model::CustomNode* node,
                                           model::CustomNode*) {
  std::string identifier = Value(match.Data, names::kExternalEntityIdentifier);
  // The flag may be the text of the whole matched node.
  const std::string_view flag = ValueView(match.Data, names::kImportedFromFlag);
  if (!flag.empty()) {
    if (ImportedFromRuleLibrary(data, rule, flag) == nullptr) return {};
    identifier = std::string(flag);
  }

  if (const std::string attribute = Value(match.Data, names::kAttribute); !attribute.empty()) {
    model::CustomNode* target = node->Parent != nullptr ? node->Parent : node;
    target->AddAttributes({attribute});
    return {};
  }

  // An options object declared at module level may hold the URL; a client
  // whose declaration has no such entry keeps the URL of its call.
  bool hasUrl = HasValue(match.Data, names::kUrl);
  std::string url = Value(match.Data, names::kUrl);
  if (auto decl = data.DeclarationNodes.find(identifier); decl != data.DeclarationNodes.end()) {
    auto info = decl->second.find("");
    if (info != decl->second.end() && info->second.Hash) {
      auto value = info->second.Hash->find(Value(match.Data, names::kHashKey));
      if (value != info->second.Hash->end() && !value->second.empty()) {
        url = value->second;
        hasUrl = true;
      }
    }
  }

  std::string name;
  std::string schemePart;
  if (hasUrl) {
    name = WithoutQuotes(Placeholders(url));
    const size_t sep = name.find("://");
    if (sep != std::string::npos && sep > 0) {
      const std::string scheme = tools::ToUpper(std::string_view(name).substr(0, sep));
      name = HostOf(std::string_view(name).substr(sep + 3));
      node->AddSchemaEdgeAttribute(scheme);
      node->AddAttributes({scheme, "URL"});
      schemePart = scheme + " ";
    }
  }

  std::string methodPart = "GET ";
  if (HasValue(match.Data, names::kMethod)) {
    const std::string method = WithoutQuotes(tools::ToUpper(Value(match.Data, names::kMethod)));
    node->AddSchemaEdgeAttribute(method);
    methodPart = method + " ";
  }

  node->SchemaType = model::CustomNodeSchemaType::kExternalEntityNode;
  node->Type = model::CustomNodeType::kEntity;
  if (!name.empty()) {
    node->Name = name;
    node->SetSchemaEdgeName(methodPart + schemePart + (identifier.empty() ? "" : identifier + " ") +
                            "request");
  } else {
    node->Name = identifier;
    if (node->SchemaEdgeName().empty()) node->SetSchemaEdgeName(identifier);
  }
  data.ExternalEntities[node->Name] = node;
  ForgetChildren(data, node);
  return {model::BindingResult{node, &rule, std::move(match)}, true};
}

}  // namespace tarvex::parts::analyzer::usecase::languages::javascript
