// Helpers shared by the binders.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "internal/parts/analyzer/usecase/languages/languages.h"

namespace tarvex::parts::analyzer::usecase::languages {
namespace {

using model::CustomNode;

// Taking nodes out of child lists through the file's index of slots leaves
// the lists exactly as RemoveChild does, in long and short lists, with a node
// in several slots, appended again after its removal, and after the list was
// emptied; a list of another file's tree is changed the plain way.
TEST(RemoveFromChildrenTest, SameListsAsRemoveChild) {
  FileBuilder data;
  data.TrustBoundaryNode = model::NewCustomNode();
  CustomNode* otherFile = model::NewCustomNode();
  std::vector<CustomNode*> pool;
  for (int i = 0; i < 6; ++i) pool.push_back(model::NewCustomNode());

  for (CustomNode* root : {data.TrustBoundaryNode, otherFile}) {
    CustomNode* indexed = model::NewCustomNode();
    CustomNode* plain = model::NewCustomNode();
    indexed->TrustBoundaryNode = root;
    std::mt19937 random(7);
    size_t longest = 0;
    bool indexUsed = false;
    for (int step = 0; step < 4000; ++step) {
      const unsigned op = random() % 10;
      CustomNode* node = pool[random() % pool.size()];
      if (op < 6) {
        indexed->AddChild(node);
        plain->AddChild(node);
      } else if (op < 9) {
        RemoveFromChildren(data, indexed, node);
        plain->RemoveChild(node);
      } else if (step % 40 == 0) {
        ForgetChildren(data, indexed);
        plain->Child.clear();
      }
      ASSERT_EQ(indexed->Child, plain->Child) << "step " << step;
      longest = std::max(longest, plain->Child.size());
      indexUsed = indexUsed || data.ChildSlots.count(indexed) > 0;
    }
    EXPECT_GT(longest, 200u);  // long enough to be indexed
    // Emptied, then filled past what was read before, then searched.
    for (size_t round = 0; round < 2; ++round) {
      ForgetChildren(data, indexed);
      plain->Child.clear();
      for (size_t i = 0; i < 300 + 100 * round; ++i) {
        indexed->AddChild(pool[(i + round) % pool.size()]);
        plain->AddChild(pool[(i + round) % pool.size()]);
      }
      RemoveFromChildren(data, indexed, pool[1]);
      plain->RemoveChild(pool[1]);
      ASSERT_EQ(indexed->Child, plain->Child) << "round " << round;
    }
    EXPECT_EQ(indexUsed, root == data.TrustBoundaryNode);
  }
}

// Linking calls to a target with a long child list gives what testing each
// call against the list gives: a call already among the target's children is
// skipped, a call given twice is linked twice, and a target linked to itself
// is among its own children from then on.
TEST(CallLinkerTest, SameLinksAsSearchingTheList) {
  struct Graph {
    CustomNode* target = model::NewCustomNode();
    std::vector<CustomNode*> calls;
    Graph() {
      for (int i = 0; i < 4; ++i) calls.push_back(model::NewCustomNode());
      for (int i = 0; i < 100; ++i) target->AddChild(i == 50 ? calls[2] : model::NewCustomNode());
    }
    std::vector<CustomNode*> Order() {
      return {calls[0], calls[2], calls[0], target, nullptr, target, calls[3], calls[2]};
    }
  };
  Graph linked, searched;
  CallLinker linker;
  linker.Link(linked.target, linked.Order());
  linker.Link(linked.target, {linked.calls[1], linked.target});
  for (const std::vector<CustomNode*>& calls :
       {searched.Order(), std::vector<CustomNode*>{searched.calls[1], searched.target}}) {
    for (CustomNode* call : calls) {
      if (call == nullptr || searched.target->HasChild(call)) continue;
      call->AddChild(searched.target);
      searched.target->AddParent(call);
    }
  }
  auto positions = [](Graph& g, const auto& list) {
    std::vector<int> out;  // -2: the target, -1: another node
    for (CustomNode* n : list) {
      auto call = std::find(g.calls.begin(), g.calls.end(), n);
      out.push_back(n == g.target ? -2 : call != g.calls.end() ? int(call - g.calls.begin()) : -1);
    }
    return out;
  };
  EXPECT_EQ(positions(linked, linked.target->Child), positions(searched, searched.target->Child));
  EXPECT_EQ(positions(linked, linked.target->KnownParents),
            positions(searched, searched.target->KnownParents));
  for (size_t i = 0; i < linked.calls.size(); ++i) {
    EXPECT_EQ(linked.calls[i]->Child.size(), searched.calls[i]->Child.size()) << i;
  }
  EXPECT_EQ(positions(searched, searched.target->KnownParents), (std::vector<int>{0, 0, -2, 3, 1}));
}

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages
