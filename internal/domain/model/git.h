// Local git facts of the analysed directory.
#pragma once

#include <string>

namespace tarvex::model {

struct GitRepoData {
  std::string Name;  // owner/repository
  std::string Branch;
  std::string CommitSHA;
  std::string CommitShortSHA;
  std::string CommitName;  // first line of the commit message
  std::string SourceURL;   // web address of the commit's source tree, ending with "/"
};

}  // namespace tarvex::model
