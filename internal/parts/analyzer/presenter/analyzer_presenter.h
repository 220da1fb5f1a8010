// The diagram builder and its stages. AnalysisToSchema runs them in order:
//   walk        the analysis graph becomes a tree of diagram nodes and edges
//   visibility  the verbosity level and the chosen function show nodes;
//               pruning removes the hidden ones, and their edges go
//   entities    external entities leave the tree
//   layout      columns and rows, pixel positions, the box's size
//   user        the User node left of the box, with edges to the top nodes
//   grids       external entities come back in grids right of the box,
//               merged under the platform's short names when given
//   final       node list, file list, hashes, the text tree
// The stages are public so tests can drive them on hand-made trees.
//
// Every walk keeps its own stack: graphs nested 100,000 levels deep are fine.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/parts/analyzer/presenter/presenter.h"

namespace tarvex::parts::analyzer::presenter {

// Grid geometry of external entities beside the box.
inline constexpr int64_t kEntityCellWidth = 148;
inline constexpr int64_t kEntityCellHeight = 48;

class analyzerPresenter : public IAnalyzerPresenter {
 public:
  analyzerPresenter();

  std::optional<model::SchemaData> AnalysisToSchema(
      const model::Analysis* analysis, const model::Params& params,
      const std::vector<model::GeneratedExternalEntityName>& names) override;

  // --- Assembly --------------------------------------------------------------

  // Marks each root as a trust boundary and makes its box.
  std::vector<model::SchemaNode*> addTrustBoundaryNodes(
      const std::vector<model::CustomNode*>& roots, model::SchemaData& data, bool colorMode);
  // Walks the analysis graph from node in pre-order: presented nodes hang
  // under the nearest presented ancestor, "unknown" nodes are transparent,
  // a node reached again gets an edge from the new parent (and moves under it
  // when that parent is deeper and not one of its descendants). One edge per
  // ordered pair, none out of the box, none into an external entity.
  void processNode(model::CustomNode* node, model::SchemaNode* parent, model::SchemaData& data,
                   const std::string& boundaryId, int depth, bool colorMode);
  model::SchemaNode* createSchemaNode(model::CustomNode* node, model::SchemaData& data,
                                      const std::string& boundaryId, bool colorMode);
  // node is the analysis node whose edge attributes the edge carries, or none.
  model::SchemaEdge createSchemaEdge(std::string_view label, const std::string& source,
                                     const std::string& target,
                                     const model::CustomNode* node) const;
  void setColorByLabel(model::SchemaNode* node, bool colorMode);
  void filterEdges(model::SchemaData& data) const;
  void finalActions(const model::Analysis& analysis, model::SchemaData& data,
                    const model::Params& params);

  // --- Visibility ------------------------------------------------------------

  void defineVerboseLevel(model::SchemaNode* box, const model::Params& params) const;
  // Keeps only the subtree of the chosen function (params.Function), found
  // through the analysis' declarations.
  void ignoreAllExcept(model::SchemaNode* box, const model::Params& params,
                       const model::Analysis& analysis) const;
  // Removes every hidden node with its subtree from the tree and NodesMap;
  // says whether the node itself is still hidden.
  bool deleteIgnored(model::SchemaNode* node, model::SchemaData& data) const;

  // --- Layout ----------------------------------------------------------------

  // Columns and preliminary rows of the box's tree.
  void processCoordinates(model::SchemaNode* box);
  // Moves the tree down until no row is negative.
  void checkAllChildrenOnScreen(model::SchemaNode* box) const;
  // Final rows, pixel positions and the extents of the box.
  void calculateFinalPositions(model::SchemaNode* box);
  void resizeTrustBoundaryNode(model::SchemaNode* box);

  // --- User node and external entities ---------------------------------------

  void removeExternalEntitiesFromCalculation(model::SchemaData& data);
  void addUser(model::SchemaData& data, model::SchemaNode* box, std::string_view label);
  void moveExternalEntities(model::SchemaData& data, int64_t width,
                            const std::vector<model::GeneratedExternalEntityName>& names);
  void detectExternalEntityParents(model::SchemaData& data);

  // Per box id, the largest column and row of a node inside it.
  std::unordered_map<std::string, int> TrustBoundaryNodesMaxXShift;
  std::unordered_map<std::string, double> TrustBoundaryNodesMaxYShift;
  // The external entities taken out of the tree, in the order taken out.
  std::vector<model::SchemaNode*> ExternalEntities;
  // Source path -> colour, kept for every diagram of the run.
  std::unordered_map<std::string, std::string> Colors;

 private:
  struct LayoutSide;
  struct LayoutFrame;

  // Nodes of NodesMap in the order they entered it (the walk's order, then
  // group nodes); gives the diagram a stable node order.
  std::vector<model::SchemaNode*> nodesInOrder(const model::SchemaData& data) const;
  void enterNode(model::SchemaData& data, model::SchemaNode* node);
  // The steps of processNode for an analysis node n met under the diagram
  // parent p at depth d: the first meeting makes its diagram node (returned),
  // a later one links it to p and may move it under p.
  model::SchemaNode* placeNode(model::CustomNode* n, model::SchemaNode* p, int d,
                               model::SchemaData& data, const std::string& boundaryId,
                               bool colorMode);
  void reachAgain(model::CustomNode* n, model::SchemaNode* s, model::SchemaNode* p, int d,
                  model::SchemaData& data);
  void edgeStep(model::SchemaNode* parent, model::SchemaNode* node, model::CustomNode* analysisNode,
                model::SchemaData& data) const;
  // Grids of external entities (moveExternalEntities), step by step.
  // (parent, entity node) links, one per pair, in the order made.
  using EntityLinks = std::vector<std::pair<model::SchemaNode*, model::SchemaNode*>>;
  // Merges the entities into the groups of their short names; an entity under
  // none stays itself. Lists each group under the parents of its entities.
  EntityLinks mergeExternalEntities(model::SchemaData& data,
                                    const std::vector<model::GeneratedExternalEntityName>& names);
  // The node of a group of short name `name`, first met in `first`.
  model::SchemaNode* newEntityGroup(model::SchemaData& data, const std::string& name,
                                    const model::SchemaNode& first);
  // The group takes the entity's attributes and, in its description, its label.
  void mergeEntity(const model::SchemaNode& entity, model::SchemaNode* group);
  // One grid per set of parents; an entity node is placed once.
  void groupExternalEntities(model::SchemaData& data, const EntityLinks& links);
  // Places the grids beside the box, none overlapping another.
  void placeEntityGroups(model::SchemaData& data, int64_t width);
  // The row of the frame's node; merges its subtree into its parent's frame.
  void calculateCoordinates(LayoutFrame& frame, LayoutFrame* parentFrame);
  // Pushes the node's subtree (its sides) below the siblings before it.
  void checkForConflicts(model::SchemaNode* node, size_t index, LayoutSide& left, LayoutSide& right,
                         LayoutFrame& parentFrame);
  // Edges to external entities that were merged into groups point at the
  // groups; edges to nodes that are gone are dropped; duplicates merged.
  void repairEdges(model::SchemaData& data) const;

  const model::Params* common_ = nullptr;
  std::mt19937 random_;

  // State of the diagram being made.
  model::SchemaNode* box_ = nullptr;
  model::SchemaNode* user_ = nullptr;
  std::vector<model::SchemaNode*> entered_;                    // see nodesInOrder
  std::unordered_map<const model::SchemaNode*, size_t> slot_;  // index in the parent's Child
  std::unordered_set<const model::SchemaNode*> expanding_;     // presented nodes on the walk's path
  std::unordered_map<std::string, std::vector<model::SchemaNode*>> mergedInto_;
  std::vector<std::string> groupOrder_;  // ExtGroupMap keys in the order made
  std::vector<std::string> fileOrder_;   // FileMap keys in the order made
};

}  // namespace tarvex::parts::analyzer::presenter
