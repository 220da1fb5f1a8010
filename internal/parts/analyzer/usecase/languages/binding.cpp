// Helpers shared by the binders of every language.
#include "internal/parts/analyzer/usecase/languages/languages.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "internal/domain/model/attributes.h"
#include "internal/parts/analyzer/usecase/languages/result_names.h"
#include "tools/strings.h"

namespace tarvex::parts::analyzer::usecase::languages {

// Gives binders the lookups and graph edits they share while one file's analysis nodes are built,
// and trims the file's tables afterwards. RecordDeclaration fills DeclarationNodes, by name and
// then by scope with "" for module level, and CallTarget and the DeclaredNode functions read it
// back. Calls gather in CallNodes under their name, and Compact later drops those that no import
// can explain. Work that needs the tables of the chain or of imported files is deferred, and
// Resolve runs it. ForgetPasses drops the deferred facts and pinned nodes, so it has to come after
// Resolve.
bool IsNamedNode(const model::CustomNode* node) {
  return node != nullptr && node->Type != model::CustomNodeType::kEmpty &&
         node->Type != model::CustomNodeType::kUnknown && !node->Name.empty();
}

// Copies the text, so the result may outlive the row. A missing name and an empty value both give
// an empty string; HasValue tells them apart.
std::string Value(const model::LookupReturn& values, const std::string& name) {
  return std::string(ValueView(values, name));
}

// No text is copied, so the view is good only as long as the text behind the row lives.
std::string_view ValueView(const model::LookupReturn& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() ? std::string_view() : it->second;
}

// True also for an entry whose value is empty, which a test on Value would miss.
bool HasValue(const model::LookupReturn& values, const std::string& name) {
  return values.find(name) != values.end();
}

std::string ScopeOf(const model::CustomNode* closestNamedParent) {
  if (closestNamedParent == nullptr) return {};
  // Goes by the printed name of the type, so any type with "Declaration" in its name opens a
  // scope. Everything else falls back to the empty scope, which stands for module level.
  if (model::ToString(closestNamedParent->Type).find("Declaration") == std::string_view::npos) {
    return {};
  }
  return closestNamedParent->Name;
}

void FileBuilder::Resolve(Pass pass, ChainTables& chain, const Links& imports) {
  // The list is moved out before the loop, so a fact that defers another one adds to the file's
  // list and not to the one being walked. The facts run in the order they were queued, and a
  // second call does not run them again.
  std::vector<Fact> facts = std::move(facts_[static_cast<int>(pass)]);
  facts_[static_cast<int>(pass)].clear();
  FoldContext fold{*this, chain, imports};
  for (Fact& fact : facts) fact(fold);
}

template <typename F>
void FileBuilder::eachHeldNode(F&& f) {
  // Slots are handed over by reference, because Compact writes new pointers into them. A table of
  // nodes left out here would keep its old pointers after Compact, and ReleaseTree would not start
  // from its nodes. A slot may be null.
  f(TrustBoundaryNode);
  for (auto& [name, declaration] : DeclarationNodes) {
    for (auto& [scope, info] : declaration) f(info.Node);
  }
  for (auto& [name, nodes] : CallNodes) {
    for (model::CustomNode*& node : nodes) f(node);
  }
  for (auto& [name, nodes] : UnresolvedCalls) {
    for (model::CustomNode*& node : nodes) f(node);
  }
  for (model::NodeMap* table :
       {&ExportNodeMapping, &Routers, &Routes, &ExternalEntities, &AttributesNodes}) {
    for (auto& [key, node] : *table) f(node);
  }
  // Deferred facts name their node by a ref from Pin, so the pinned slots must follow a replaced
  // node like the tables do.
  for (model::CustomNode*& node : pinned_) f(node);
}

// Drops calls first, so that nodes held by the dropped entries alone are not gathered. Then it
// collects the remaining pointers and rewrites every slot. ImportPaths has to be complete by now:
// with no imports, no call survives.
void FileBuilder::Compact() {
  // Only the calls of an imported name (or of a name whose first part is
  // one) can be linked to another file or looked up as a package. No import
  // name is longer than `longest`: a longer name is not read further.
  size_t longest = 0;
  for (const auto& [name, import] : ImportPaths) longest = std::max(longest, name.size());
  auto imported = [&](std::string_view name) {
    return name.size() <= longest && ImportPaths.find(Hashed(*this, name)) != ImportPaths.end();
  };
  std::erase_if(CallNodes, [&](const auto& entry) {
    const std::string_view name = entry.first.view();
    // One character more than the longest import is read, so that a dot right behind it is still
    // seen. With "app" as the longest import, "app.get" gives "app." and then "app", which is
    // kept; "apple.get" gives "appl", which has no dot and is too long to match.
    const std::string_view head = name.substr(0, longest + 1);
    return !imported(name) && !imported(head.substr(0, head.find('.')));
  });
  std::vector<model::CustomNode*> keep;
  eachHeldNode([&](model::CustomNode* node) { keep.push_back(node); });
  const model::KeptNodes kept(keep);
  // Starts after the full list was gathered, since the replacement nodes are worked out from all
  // held nodes together.
  eachHeldNode([&](model::CustomNode*& node) { node = kept[node]; });
  ChildSlots.clear();  // the positions of the children changed
  PendingRoutes.clear();
}

// Without blank the walk is skipped and the nodes keep their handles, so the caller must make sure
// that none is read once the tree is gone. A second call finds no tree and changes nothing.
void FileBuilder::ReleaseTree(bool blank) {
  if (CustomTree.Tree == nullptr) return;
  if (blank) {
    // The handles into the tree, in the nodes the tables hold and those
    // reachable from them, are blanked before it goes.
    const TSTree* tree = CustomTree.Tree.get();
    std::vector<model::CustomNode*> stack;
    auto reach = [&](model::CustomNode* node) {
      // Nodes of another file's tree stop the walk here. A node already blanked no longer points
      // to this tree, which ends the loops that child and parent links form.
      if (node == nullptr || node->Node.tree != tree || !node->HasNode()) return;
      node->Node = TSNode{};  // also marks it reached
      stack.push_back(node);
    };
    eachHeldNode(reach);
    while (!stack.empty()) {
      model::CustomNode* node = stack.back();
      stack.pop_back();
      for (model::CustomNode* child : node->Child) reach(child);
      for (model::CustomNode* parent : node->KnownParents) reach(parent);
      // Parents are followed as well as children, since a node may be linked upwards to one that
      // no table holds.
      reach(node->Parent);
    }
  }
  const model::FileData& file = *CustomTree.FileData;
  // The copy leaves out the source text, which can then be freed unless something else shares it.
  // NamesText does so when CallsOf stored long names as views. The fields are read before
  // CustomTree is replaced, because `file` refers to the old data.
  auto kept = std::make_shared<model::FileData>();
  kept->Name = file.Name;
  kept->Path = file.Path;
  kept->ShortPath = file.ShortPath;
  kept->Language = file.Language;
  CustomTree = model::CustomTree{nullptr, std::move(kept)};
}

// Assigning an empty table frees what a cleared one would keep (its buckets).
void FileBuilder::ForgetOwnTables() {
  Imports = {};
  ImportPaths = {};
  CallNodes = {};
  Routers = {};
  Routes = {};
  ExternalEntities = {};
  AttributesNodes = {};
  // Goes after CallNodes, whose long names may be views into this text.
  NamesText.reset();
}

// Facts not yet resolved are dropped without being run, and refs from Pin lose their nodes.
void FileBuilder::ForgetPasses() {
  ChildSlots = {};
  PendingRoutes = {};
  ClassFree = {};
  Hashes.reset();
  for (std::vector<Fact>& facts : facts_) facts = {};
  pinned_ = {};
}

model::HashedText Hashed(const FileBuilder& data, std::string_view text) {
  // The prepared hashes last until the advanced pass ends; later lookups hash the name directly.
  // Both ways must give the same hash, or entries stored earlier would not be found.
  if (data.Hashes != nullptr) return data.Hashes->Hash(text);
  return {text, model::HashName(text)};
}

// Adds an empty list when the name is new, so a mere question whether a name was called should use
// find instead.
std::vector<model::CustomNode*>& CallsOf(FileBuilder& data, model::HashedText name) {
  if (auto found = data.CallNodes.find(name); found != data.CallNodes.end()) return found->second;
  const model::FileData* file = data.CustomTree.FileData.get();
  if (name.text.size() > model::kLongName && file != nullptr &&
      model::LiesWithin(name.text, file->File)) {
    // Shares ownership of the text, so that the view stored as key stays good after ReleaseTree
    // swaps the file data for a copy without text.
    if (data.NamesText == nullptr) data.NamesText = data.CustomTree.FileData;
    return data.CallNodes[model::Name::View(name)];
  }
  // Short names, and names whose text lies outside the source, are copied, as the caller's buffer
  // may not last as long as the table.
  return data.CallNodes[model::Name::Copy(name)];
}

namespace {

// Null stands for an unknown name, an unknown scope and an entry without a node alike.
model::CustomNode* DeclaredNode(const model::DeclarationTable& table, model::HashedText name,
                                const std::string& scope) {
  auto decl = table.find(name);
  if (decl == table.end()) return nullptr;
  auto info = decl->second.find(scope);
  return info == decl->second.end() ? nullptr : info->second.Node;
}

}  // namespace

model::CustomNode* DeclaredNode(const FileBuilder& data, std::string_view name,
                                const std::string& scope) {
  return DeclaredNode(data.DeclarationNodes, Hashed(data, name), scope);
}

model::CustomNode* DeclaredNode(const model::AnalyzerData& data, std::string_view name,
                                const std::string& scope) {
  // Hashes the name itself, because the prepared hashes belong to the file being analysed.
  return DeclaredNode(data.DeclarationNodes, {name, model::HashName(name)}, scope);
}

model::CustomNode* SoleModuleDeclaration(const FileBuilder& data, std::string_view name) {
  auto decl = data.DeclarationNodes.find(Hashed(data, name));
  // A second scope is enough to refuse: a name declared at module level and again inside "Store"
  // has size 2 and gives null.
  if (decl == data.DeclarationNodes.end() || decl->second.size() != 1) return nullptr;
  auto info = decl->second.find("");
  return info == decl->second.end() ? nullptr : info->second.Node;
}

// When several scopes hold a class of this name, the iteration order of the table decides which
// one is returned.
model::CustomNode* ClassDeclarationNode(const model::Declaration& declaration) {
  for (const auto& [scope, info] : declaration) {
    if (info.Node != nullptr && info.Node->Type == model::CustomNodeType::kClassDeclaration) {
      return info.Node;
    }
  }
  return nullptr;
}

const model::ImportCustomPath* ImportedFromRuleLibrary(const FileBuilder& data,
                                                       const model::RulesetNode& rule,
                                                       std::string_view flag) {
  auto it = data.ImportPaths.find(Hashed(data, flag));
  // The path must equal the rule's library exactly. The returned pointer leads into ImportPaths
  // and lasts as long as that entry.
  if (it == data.ImportPaths.end() || it->second.Path != rule.Import.From) return nullptr;
  return &it->second;
}

std::optional<std::pair<std::string, std::string>> SplitInTwo(std::string_view text,
                                                              std::string_view separator) {
  const size_t at = text.find(separator);
  // An empty separator would be found at position 0, so it is refused explicitly.
  if (separator.empty() || at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + separator.size());
  // Exactly one separator is accepted: "a => b" split at "=>" gives "a" and "b", while "a => b =>
  // c" gives nothing. A half may be empty, as in "=> b".
  if (rest.find(separator) != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(tools::TrimSpace(text.substr(0, at))),
                        std::string(tools::TrimSpace(rest)));
}

model::CustomNodeType DeclarationTypeOf(const std::string& declarationType) {
  // Built once and kept until the process ends, so no destructor runs at exit while the table
  // might still be in use.
  static const auto* table = new std::unordered_map<std::string, model::CustomNodeType>{
      {"function", model::CustomNodeType::kFunctionDeclaration},
      {"variable", model::CustomNodeType::kVariableDeclaration},
      {"class", model::CustomNodeType::kClassDeclaration},
  };
  auto it = table->find(declarationType);
  return it == table->end() ? model::CustomNodeType::kDeclaration : it->second;
}

namespace {

// A node of the file takes the identity of a data store of its chain. What
// the file's own passes set on the node after the repository was bound (its
// name, its schema type, attributes) stays: the identity comes first.
void TakeIdentity(model::CustomNode* node, model::CustomNode* store, const std::string& name,
                  model::CustomNodeSchemaType schemaType, size_t attributes, size_t smart) {
  node->SetId(store->Id());
  // A field that still equals its value from binding time counts as untouched and takes the
  // store's value; one changed since is kept. A node bound as "db" and later renamed keeps the new
  // name.
  if (node->SchemaType == schemaType) node->SchemaType = store->SchemaType;
  if (node->Name == name) node->Name = store->Name;
  // Attributes added since go into the shared sets, as they would have.
  const std::vector<std::string> added = node->SchemaAttributes().Items();
  // Both lists are copied before the sets are shared, because sharing replaces the sets they are
  // read from.
  const std::vector<std::string> addedSmart = node->SmartSchemaAttributes().Items();
  node->ShareAttributeSets(store);
  // A larger count than at binding time shows that something was added, and then the whole list
  // goes in. With 2 at binding and 3 now, all three are added; with 2 and 2, none.
  if (added.size() > attributes) node->AddAttributes(added);
  if (addedSmart.size() > smart) node->AddSmartAttributes(addedSmart);
}

}  // namespace

void BindDatabaseModel(FileBuilder& data, model::CustomNode* node,
                       const model::LookupReturn& values) {
  std::string identifier = Value(values, names::kDeclarationIdentifier);
  std::string modelName = Value(values, names::kDeclarationTypeIdentifier);
  // Queued because the data stores of the chain are not at hand here. The node is held by ref
  // since Compact may replace its pointer, and the name, schema type and attribute counts are
  // taken now so that TakeIdentity can spot later changes.
  data.Defer([ref = data.Pin(node), identifier = std::move(identifier),
              modelName = std::move(modelName), name = std::string(node->Name),
              schemaType = node->SchemaType, attributes = node->SchemaAttributes().Size(),
              smart = node->SmartSchemaAttributes().Size()](FoldContext& fold) {
    model::CustomNode* node = fold.File.At(ref);
    ChainTables& chain = fold.Chain;
    chain.Tables.EntityIdentifiers[identifier] = modelName;
    // The first data store met lends its identity and ends the search. Without one the node keeps
    // its own.
    for (const auto& [key, store] : chain.Storages) {
      if (store == nullptr || store->SchemaType != model::CustomNodeSchemaType::kDatastoreNode) {
        continue;
      }
      TakeIdentity(node, store, name, schemaType, attributes, smart);
      break;
    }
    // Registered after the search, so that the node does not meet itself there. An older entry
    // under the same identifier takes part in the search and is then replaced.
    chain.Storages[identifier] = node;
  });
}

void RecordDeclaration(FileBuilder& data, model::CustomNode* node,
                       model::CustomNode* closestNamedParent, const model::RulesetNode& rule,
                       const model::LookupReturn& row, const std::string& scope) {
  const std::string name = Value(row, names::kDeclarationIdentifier);
  node->Name = name;
  node->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  node->Type = DeclarationTypeOf(Value(row, names::kDeclarationType));
  // Moves the counter on, so that CallTarget searches again in tables it had found to hold no
  // class.
  if (node->Type == model::CustomNodeType::kClassDeclaration) NoteClassEntry(data);

  if (HasValue(row, names::kDeclarationTypeIdentifier)) {
    const std::string typeName = Value(row, names::kDeclarationTypeIdentifier);
    if (data.DeclarationNodes.count(typeName) > 0) {
      // The declaring scope wins over module level. A type declared only in other scopes gets no
      // link, and is not left for the imports either.
      model::CustomNode* type = DeclaredNode(data, typeName, scope);
      if (type == nullptr) type = DeclaredNode(data, typeName, "");
      if (type != nullptr) node->AddParent(type);
    } else {
      // Linked to an imported declaration of the type, if any, later.
      data.CallNodes[typeName] = {node};
    }
  }

  if (rule.AddToDeclarations) {
    // A later declaration of the same name in the same scope replaces the earlier one.
    data.DeclarationNodes[name][scope] = model::DeclarationInfo{
        closestNamedParent != nullptr ? closestNamedParent->Type : model::CustomNodeType::kUnknown,
        node, nullptr};
  } else {
    // A rule without add_to_declarations cancels the declaration.
    auto decl = data.DeclarationNodes.find(name);
    if (decl != data.DeclarationNodes.end()) {
      decl->second.erase(scope);
      // A name without scopes is removed altogether, since other code takes the presence of a name
      // to mean that it is declared.
      if (decl->second.empty()) data.DeclarationNodes.erase(decl);
    }
    node->Reset();
  }

  // Runs for cancelled declarations too, after their Reset.
  const auto& types = model::VariableTypeAttributes();
  auto attribute = types.find(Value(row, names::kVariableType));
  if (attribute != types.end() && !attribute->second.empty()) {
    node->AddAttributes({attribute->second});
  }
}

Binding BindDeclaration(FileBuilder& data, const model::RulesetNode& rule,
                        model::LookupResult& match, model::CustomNode* node,
                        model::CustomNode* closestNamedParent, DeclareRow declare) {
  if (ValueView(match.Data, names::kDeclarationType) == names::kDatabaseModel) {
    BindDatabaseModel(data, node, match.Data);
    return {};
  }
  std::vector<const model::LookupReturn*> rows;
  // An identifier in the single-value data makes the match one declaration; otherwise every row of
  // the array is declared on the same node. With no rows nothing is declared and the match counts
  // as unhandled.
  if (!ValueView(match.Data, names::kDeclarationIdentifier).empty()) {
    rows.push_back(&match.Data);
  } else {
    for (const model::LookupReturn& row : match.ArrayData) rows.push_back(&row);
  }
  bool handled = false;
  for (const model::LookupReturn* row : rows) {
    // The compound assignment calls declare for every row, even after one was handled; a
    // short-circuiting "or" would skip the rest.
    handled |= declare(data, node, closestNamedParent, rule, *row);
    if (const std::string literal = Value(*row, names::kString); !literal.empty()) {
      node->AddAttributes(model::StringLiteralAttributes(literal));
    }
  }
  // A handled result ends this binder's rules for the node in the base pass.
  return {std::nullopt, handled};
}

// Joins the values and leaves out their names: rows holding "x" and "y" give "arguments: x y "
// with a trailing space. No rows give an empty string, without the prefix.
std::string ArgumentsFromLookup(const std::vector<model::LookupReturn>& rows) {
  std::string written;
  for (const model::LookupReturn& row : rows) {
    for (const auto& [name, value] : row) {
      written += value;
      written += ' ';
    }
  }
  return written.empty() ? std::string() : "arguments: " + written;
}

void CallLinker::Link(model::CustomNode* target, const std::vector<model::CustomNode*>& calls) {
  for (model::CustomNode* call : calls) {
    // A call that already sits directly under its target, as in a function calling itself, is left
    // alone, because linking it would close a loop. The target must not be null.
    if (call == nullptr || isChild(target, call)) continue;
    call->AddChild(target);
    // Keeps an existing set in step with the list. Once a node has a set, its children must change
    // through this method alone while the linker is in use, or isChild answers from old data.
    if (auto known = children_.find(call); known != children_.end()) known->second.insert(target);
    target->AddParent(call);
  }
}

bool CallLinker::isChild(const model::CustomNode* parent, const model::CustomNode* node) {
  // Below this length a list is searched slot by slot.
  constexpr size_t kSetFrom = 64;
  auto known = children_.find(parent);
  if (known == children_.end()) {
    if (parent->Child.size() < kSetFrom) return parent->HasChild(node);
    // A list of 63 slots is still scanned; at 64 it is copied once into a set that serves the
    // later questions.
    known = children_.try_emplace(parent, parent->Child.begin(), parent->Child.end()).first;
    // Emptied slots are null and must not count as a child.
    known->second.erase(nullptr);
  }
  return known->second.count(node) > 0;
}

void NoteClassEntry(FileBuilder& data) { ++data.ClassEntries; }

model::CustomNode* CallTarget(FileBuilder& data, const model::Declaration& declaration) {
  // A sole declaration is taken whatever its scope or type, and its node may be null.
  if (declaration.size() == 1) return declaration.begin()->second.Node;
  auto moduleLevel = declaration.find("");
  if (moduleLevel != declaration.end() && moduleLevel->second.Node != nullptr) {
    return moduleLevel->second.Node;
  }
  // A name declared in many scopes would otherwise cost a search of all its
  // declarations for each call. No class has entered a table known to hold
  // none as long as nothing was noted since: an entry that RecordDeclaration
  // adds is a class only when it was just typed so.
  const uint64_t noted = data.ClassEntries;
  auto known = data.ClassFree.find(&declaration);
  // Say the search fails while the counter is 5: the next call returns at once, until a class is
  // noted and 6 no longer equals 5.
  if (known != data.ClassFree.end() && known->second == noted) return nullptr;
  model::CustomNode* found = ClassDeclarationNode(declaration);
  // The key is the address of the table entry, so callers must pass the entry itself and not a
  // copy. Successful searches are not remembered.
  if (found == nullptr) data.ClassFree[&declaration] = noted;
  return found;
}

std::string HandlerScope(const std::string& source, const model::CustomNode* closestNamedParent) {
  if (!source.empty() || closestNamedParent == nullptr) return source;
  // Directly under the root of the tree the handler is at module level, and `source` is the empty
  // string here. HasNode is asked first because a blank handle has no kind to read.
  if (closestNamedParent->HasNode() &&
      std::strcmp(ts_node_type(closestNamedParent->Node), "program") == 0) {
    return source;
  }
  return closestNamedParent->Name;
}

bool CarriesPayload(const std::string& method) {
  // Compares exactly, so the method has to come in lower case.
  return method == "post" || method == "put" || method == "patch";
}

// The flags tell how far the search got. Imported stays false when the name is no import or its
// file has no analysis. Declared can be true with a null Router, when the name exists only in
// inner scopes and none of them holds a class.
ImportedRouterResult ImportedRouter(const FoldContext& fold, const std::string& routerName) {
  ImportedRouterResult result;
  auto import = fold.File.ImportPaths.find(routerName);
  if (import == fold.File.ImportPaths.end()) return result;
  auto analysis = fold.Imports.find(import->second.Path);
  if (analysis == fold.Imports.end() || analysis->second == nullptr) return result;
  result.Imported = true;
  const model::AnalyzerData& imported = *analysis->second;
  auto decl = imported.DeclarationNodes.find(routerName);
  if (decl == imported.DeclarationNodes.end()) return result;
  result.Declared = true;
  result.Router = DeclaredNode(imported, routerName, "");
  if (result.Router == nullptr) result.Router = ClassDeclarationNode(decl->second);
  return result;
}

bool IsImportedName(const FileBuilder& data, const std::string& name) {
  auto import = data.ImportPaths.find(Hashed(data, name));
  // An import whose path is listed as unlinkable does not count.
  return import != data.ImportPaths.end() && data.Unlinkable.count(import->second.Path) == 0;
}

void RemoveFromChildren(FileBuilder& data, model::CustomNode* parent,
                        const model::CustomNode* node) {
  // Below this length a list is searched slot by slot.
  constexpr size_t kIndexFrom = 64;
  model::ChildList& list = parent->Child;
  // The reasoning below holds for lists of this file, so a parent under another trust boundary
  // goes the plain way.
  if (list.size() < kIndexFrom || parent->TrustBoundaryNode != data.TrustBoundaryNode) {
    parent->RemoveChild(node);
    return;
  }
  // Slots only ever get emptied or appended while the file is analysed (an
  // emptied list is forgotten, see ForgetChildren), so the slots read before
  // still hold what they held or nothing.
  FileBuilder::SlotIndex& index = data.ChildSlots[parent];
  // A list shorter than what was read has been cleared and refilled, so its index starts over.
  if (list.size() < index.Read) index = {};
  // Reads just the slots appended since the last call: after 100 were read and 3 added, slots 100
  // to 102.
  for (; index.Read < list.size(); ++index.Read) {
    if (list[index.Read] != nullptr) index.At.emplace(list[index.Read], index.Read);
  }
  auto [from, to] = index.At.equal_range(node);
  for (auto it = from; it != to; ++it) {
    // The slot is checked again because a plain removal may have emptied it meanwhile. It is set
    // to null and not erased, as the advanced walk and this index both rely on positions staying
    // put.
    if (list[it->second] == node) list[it->second] = nullptr;
  }
  index.At.erase(from, to);
}

void ForgetChildren(FileBuilder& data, model::CustomNode* node) {
  node->Child.clear();
  // Without this, a list refilled to its old length would pass for one already read.
  data.ChildSlots.erase(node);
}

RouteMark MarkRoute(model::CustomNode* route, const std::string& method, std::string name) {
  // Taken before anything changes, so that UnmarkRoute can put the old state back.
  RouteMark mark{route->Type, route->SchemaType, route->Name, std::move(name), {}};
  std::vector<std::string> attributes = {"handler", method, "route"};
  if (CarriesPayload(method)) attributes.emplace_back("Request Payload");
  for (const std::string& attribute : attributes) {
    // Records just what the node lacked, so that undoing the mark leaves its earlier attributes in
    // place. A "post" route that already had "handler" records "post", "route" and "Request
    // Payload".
    if (!route->SchemaAttributes().Contains(attribute)) mark.added.push_back(attribute);
  }
  route->SchemaType = model::CustomNodeSchemaType::kProcessNode;
  route->Type = model::CustomNodeType::kRoute;
  route->Name = mark.routeName;
  route->AddAttributes(attributes);
  return mark;
}

void UnmarkRoute(FileBuilder& data, model::CustomNode* route, const RouteMark& mark) {
  route->Type = mark.type;
  route->SchemaType = mark.schemaType;
  route->Name = mark.name;
  route->RemoveAttributes(mark.added);
  // Another route may have taken over the name since, and its entry must stay.
  if (auto it = data.Routes.find(mark.routeName); it != data.Routes.end() && it->second == route) {
    data.Routes.erase(it);
  }
  auto entry = data.AttributesNodes.find(mark.routeName);
  if (entry == data.AttributesNodes.end() || entry->second != route) return;
  data.AttributesNodes.erase(entry);
  // The name was restored above, so a node that still has attributes is filed again under its old
  // name.
  if (!route->SchemaAttributes().Empty()) data.AttributesNodes[route->Name] = route;
}

void MoveUnderRouter(FileBuilder& data, model::CustomNode* route, model::CustomNode* router) {
  // Leaves the old parent before AddParent gives the route a new one; otherwise it would stay
  // listed in both places.
  if (route->Parent != nullptr) RemoveFromChildren(data, route->Parent, route);
  route->AddParent(router);
  router->AddChild(route);
  // The router may itself lie below the route, and leaving it there would close a loop in the
  // tree.
  route->RecursiveRemoveChild(router);
}

}  // namespace tarvex::parts::analyzer::usecase::languages
