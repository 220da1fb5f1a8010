// The parser, counting what goes through it: the files it parses, and the
// files and bytes of its last directory scan.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/parts/parser/parser.h"
#include "internal/parts/parser/usecase/usecase.h"

namespace tarvex::testing {

// Passes each call on to a parser of its own and hands back the result unchanged, taking figures
// on the way. ParseFile adds to a running total before it parses, so failed parses count too, and
// the total is atomic so that several threads may parse at once. The two calls that list a
// directory for ignore files overwrite the figures of the one before; those are plain fields, to
// be read once the scan has returned.
class CountingParser : public parts::parser::IParserUC {
 public:
  model::Result<model::TreePtr> ParseFile(std::string_view content, const TSLanguage* grammar,
                                          const TSTree* previous) override {
    parses.fetch_add(1, std::memory_order_relaxed);
    return inner_->ParseFile(content, grammar, previous);
  }
  model::Result<model::FileData> ReadFile(const std::string& shortPath, const std::string& path,
                                          const std::string& root) override {
    return inner_->ReadFile(shortPath, path, root);
  }
  model::Result<model::IgnoreEntities> ReadIgnoreFile(const std::string& rootDir,
                                                      const std::string& path) override {
    return inner_->ReadIgnoreFile(rootDir, path);
  }
  model::Result<std::vector<model::FileData>> Scan(const std::string& path) override {
    return inner_->Scan(path);
  }
  model::Result<std::vector<model::FileData>> ScanDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) override {
    auto result = inner_->ScanDirForIgnoreFiles(dir, ignore);
    scannedFiles = result.Value.size();
    // Set back to zero because the loop adds up: without it the bytes of an earlier scan would be
    // included.
    scannedBytes = 0;
    for (const model::FileData& f : result.Value) scannedBytes += f.File.size();
    return result;
  }
  model::Result<std::vector<model::FileData>> ListDirForIgnoreFiles(
      const std::string& dir, const model::IgnoreEntities* ignore) override {
    auto result = inner_->ListDirForIgnoreFiles(dir, ignore);
    scannedFiles = result.Value.size();
    scannedBytes = 0;
    for (const model::FileData& f : result.Value) {
      // Sizes are asked of the file system here, not taken from the text in the result. The
      // error_code form does not throw: of three files where one has vanished, scannedFiles is 3
      // and scannedBytes covers two.
      std::error_code err;
      const auto size = std::filesystem::file_size(f.Path, err);
      if (!err) scannedBytes += size;
    }
    return result;
  }
  model::Result<std::string> ScanForFile(const std::string& root,
                                         const std::vector<std::string>& names) override {
    return inner_->ScanForFile(root, names);
  }

  std::atomic<int> parses{0};
  size_t scannedFiles = 0;
  size_t scannedBytes = 0;

 private:
  std::shared_ptr<parts::parser::IParserUC> inner_ = parts::parser::usecase::NewParserUC();
};

}  // namespace tarvex::testing
