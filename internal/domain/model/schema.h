// Diagram records (filled by the diagram-records work).
#pragma once

namespace tarvex::model {

struct SchemaNode;

}  // namespace tarvex::model
