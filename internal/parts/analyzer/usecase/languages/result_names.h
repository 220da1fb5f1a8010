// The result names that the rule files and the binders of every language share.
#pragma once

#include <string>

namespace tarvex::parts::analyzer::usecase::languages::names {

// Gives the keys by which binders read the values of a rule match, from its single data row or
// from its array rows. A key must equal the result name in the rule files to the letter, since
// values are found by this text.
inline const std::string kAnyLocation = "any_location";
inline const std::string kArgument = "argument";
inline const std::string kAttribute = "attribute";
inline const std::string kCli = "cli";
inline const std::string kDatabaseModel = "database_model";
inline const std::string kDbType = "db_type";
inline const std::string kDeclarationIdentifier = "declaration_identifier";
inline const std::string kDeclarationType = "declaration_type";
inline const std::string kDeclarationTypeIdentifier = "declaration_type_identifier";
// Compared with the text "true"; the imported name then serves as the module path too.
inline const std::string kDot = "dot";
inline const std::string kExportName = "export_name";
inline const std::string kExternalEntityIdentifier = "external_entity_identifier";
inline const std::string kFile = "file";
inline const std::string kHandler = "handler";
inline const std::string kHashKey = "hash_key";
inline const std::string kImportFrom = "import_from";
// May hold an alias: "a as b" from "pkg" is recorded under b, with path pkg and original name a.
inline const std::string kImportName = "import_name";
inline const std::string kImportOriginalName = "import_original_name";
inline const std::string kImportedFromFlag = "imported_from_flag";
inline const std::string kKey = "key";
// Lowercased for routes; array rows GET and POST give "get, post", and no method at all gives
// "get".
inline const std::string kMethod = "method";
inline const std::string kNotRenamedExportFlag = "not_renamed_export_flag";
inline const std::string kObjectName = "object_name";
inline const std::string kOriginalExportName = "original_export_name";
// When the match's own data has it, that data is the one route and the array rows add none.
inline const std::string kRoute = "route";
inline const std::string kRouter = "router";
inline const std::string kScope = "scope";
inline const std::string kServiceName = "service_name";
// Goes before the handler in a route's name: "get: /a -> views.index" for source views.
inline const std::string kSource = "source";
inline const std::string kStorageDbDialect = "storage_db_dialect";
inline const std::string kStorageDbUri = "storage_db_uri";
inline const std::string kStorageIdentifier = "storage_identifier";
inline const std::string kStorageNodeIdentifier = "storage_node_identifier";
inline const std::string kString = "string";
inline const std::string kType = "type";
inline const std::string kUrl = "url";
inline const std::string kValue = "value";
inline const std::string kVar = "var";
inline const std::string kVariableType = "variable_type";

}  // namespace tarvex::parts::analyzer::usecase::languages::names
