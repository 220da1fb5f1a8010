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
  model::AnalyzerData data;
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
    for (int round = 0; round < 2; ++round) {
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

}  // namespace
}  // namespace tarvex::parts::analyzer::usecase::languages
