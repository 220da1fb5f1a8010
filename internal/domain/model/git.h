// Local git facts of the analysed directory, and the commit status reported
// to a pull request.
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

// One commit status of a pull request's head commit.
struct CommitStatus {
  std::string State;  // "pending", "success", "failure" or "error"
  std::string Description;
  std::string Context;
  std::string TargetURL;
};

}  // namespace tarvex::model
