// The result names that the Python rule files and binders share.
#pragma once

#include <string>

namespace tarvex::parts::analyzer::usecase::languages::python::names {

// Gives the texts under which the matches of Python rules keep their values. Each constant also
// stands in the header shared by the languages, with the same text. Inside the python namespace,
// names:: finds this inner namespace first once the header is included, so a constant declared
// only in the shared header no longer resolves there without fuller qualification.
inline const std::string kAnyLocation = "any_location";
inline const std::string kCli = "cli";
inline const std::string kDeclarationIdentifier = "declaration_identifier";
inline const std::string kDeclarationType = "declaration_type";
inline const std::string kDeclarationTypeIdentifier = "declaration_type_identifier";
inline const std::string kDot = "dot";
inline const std::string kFile = "file";
inline const std::string kHandler = "handler";
inline const std::string kImportFrom = "import_from";
inline const std::string kImportName = "import_name";
inline const std::string kImportOriginalName = "import_original_name";
inline const std::string kMethod = "method";
inline const std::string kObjectName = "object_name";
inline const std::string kRoute = "route";
inline const std::string kRouter = "router";
inline const std::string kScope = "scope";
inline const std::string kServiceName = "service_name";
inline const std::string kSource = "source";
inline const std::string kString = "string";
inline const std::string kVariableType = "variable_type";

}  // namespace tarvex::parts::analyzer::usecase::languages::python::names
