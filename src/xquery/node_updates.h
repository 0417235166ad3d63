// The handlers of the node update statements: INSERT of documents INTO an XML table, DELETE
// FROM one (document_inserts.cpp), and DELETE, RENAME, REPLACE and INSERT of the nodes found
// below the nodes of a FOR variable, in every form (node_updates.cpp) and from every source of
// new nodes (node_source_updates.cpp), all over the tuple walk of node_update_walk.h. Each
// returns 1, or 0 with the run error; the table's index keys are complete again when it
// returns.
#pragma once

#include <cstdint>

namespace qarn {

class Interpreter;

int32_t OpInsertXmlText(Interpreter& in);
int32_t OpInsertXmlSubselect(Interpreter& in);
int32_t OpInsertSqlSubselect(Interpreter& in);
int32_t OpTruncateXmlTable(Interpreter& in);
int32_t OpDeleteNodes(Interpreter& in);
int32_t OpRenameNodes(Interpreter& in);
int32_t OpUpdateNodeValues(Interpreter& in);
int32_t OpReplaceWithValue(Interpreter& in);
int32_t OpInsertValueNode(Interpreter& in);
int32_t OpReplaceWithXmlText(Interpreter& in);
int32_t OpReplaceWithSqlSubselect(Interpreter& in);
int32_t OpReplaceWithXmlSubselect(Interpreter& in);
int32_t OpReplaceWithPathNodes(Interpreter& in);
int32_t OpReplaceWithLetNodes(Interpreter& in);
int32_t OpInsertLetNodes(Interpreter& in);
int32_t OpInsertPathNodes(Interpreter& in);
int32_t OpInsertXmlTextNodes(Interpreter& in);
int32_t OpInsertSqlSubselectNodes(Interpreter& in);
int32_t OpInsertXmlSubselectNodes(Interpreter& in);

}  // namespace qarn
