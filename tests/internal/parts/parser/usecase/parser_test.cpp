/*
 * Drives the parser use case through real files in temporary directories and checks what comes
 * back, both the data and the kind of error. The tests go from reading one file, through parsing a
 * source and reading an ignore file, to walking whole trees and looking up a file by name. A
 * parser remembers extensions it has refused, so the order of calls on one instance matters, and
 * tests that need an empty memory make a new one. Log lines are checked through a LogCapture
 * created before the call that writes them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "internal/domain/model/parser.h"
#include "internal/parts/parser/usecase/usecase.h"
#include "support/log_capture.h"
#include "support/run.h"
#include "tools/path.h"
#include "tools/read_file.h"

namespace tarvex::parts::parser::usecase {
namespace {

using testing::LogCapture;
using testing::TempDir;

// Cuts the directory and the slash after it from each path, so "<dir>/a/x.js" becomes "a/x.js". It
// needs paths that start with dir.path() as written, and it keeps their order, which lets callers
// check the walk order too.
std::vector<std::string> Paths(const std::vector<model::FileData>& files, const TempDir& dir) {
  std::vector<std::string> out;
  for (const model::FileData& f : files) out.push_back(f.Path.substr(dir.path().size() + 1));
  return out;
}

// A failed ASSERT in a helper returns from the helper only, so the test that called it goes on,
// marked as failed.
void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

// The target is stored in the link as given and need not exist. The tests pass absolute targets,
// so a link means the same wherever it lies.
void Symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(ReadFileTest, SupportedFile) {
  TempDir dir;
  dir.Write("src/app.js", "const a = 1;\n");
  auto parser = NewParserUC();
  // The path is cleaned before it is returned: "/src/../src/./app.js" comes back as "/src/app.js".
  // The first argument is the short path, which is handed through unchanged, even when empty.
  auto [file, err] = parser->ReadFile("", dir.path() + "/src/../src/./app.js");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(file.Name, "app.js");
  EXPECT_EQ(file.Path, dir.path() + "/src/app.js");
  EXPECT_EQ(file.ShortPath, "");
  EXPECT_EQ(file.File, "const a = 1;\n");
  auto [js, js_err] = model::GetLanguage("JavaScript");
  EXPECT_EQ(file.Language, js);  // the registry's record, not a copy

  // A relative path becomes absolute; the caller's short path is kept.
  std::string cwd = tools::path::Getwd();
  // The working directory belongs to the whole process. It is put back before the result is
  // asserted, because a failed ASSERT leaves the test at once and would strand later tests in a
  // directory that TempDir is about to remove.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto [rel, rel_err] = parser->ReadFile("src/app.js", "src/app.js");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_FALSE(rel_err);
  EXPECT_EQ(rel.Path, dir.path() + "/src/app.js");
  EXPECT_EQ(rel.ShortPath, "src/app.js");
}

TEST(ReadFileTest, Errors) {
  TempDir dir;
  dir.Write("src/app.py", "x = 1\n");
  auto parser = NewParserUC();
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/src").Err.Is(model::ErrIsDirectory));
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/missing.js").Err.Is(model::ErrPathNotExist));
  // Here a regular file stands where a directory is needed. The system reports that differently
  // from a missing name, yet the caller gets the same error for both.
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/src/app.py/x").Err.Is(model::ErrPathNotExist));
}

// Once an extension proves unsupported, later files with it are refused unread:
// a FIFO would otherwise be refused as unreadable.
TEST(ReadFileTest, RemembersUnsupportedExtensions) {
  TempDir dir;
  dir.Write("notes.txt", "hello\n");
  MakeFifo(dir.path() + "/other.txt");
  MakeFifo(dir.path() + "/pipe.js");
  auto parser = NewParserUC();
  // The same FIFO is asked for twice, with notes.txt in between. The first time ".txt" is still
  // unknown, so the file itself is looked at and refused for its type. Reading notes.txt then
  // records the extension, and the second request fails on the name alone with a different error.
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/other.txt").Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/notes.txt").Err.Is(model::ErrUnknownLanguage));
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/other.txt").Err.Is(model::ErrUnknownLanguage));
  // Another extension is not affected.
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/pipe.js").Err.Is(model::ErrPathNotExist));

  // A fresh parser use case starts with an empty memo.
  EXPECT_TRUE(
      NewParserUC()->ReadFile("", dir.path() + "/other.txt").Err.Is(model::ErrPathNotExist));
}

// One parser use case serves many threads; its memo is shared.
TEST(ReadFileTest, SharedByThreads) {
  TempDir dir;
  for (int i = 0; i < 8; ++i) {
    dir.Write("f" + std::to_string(i) + ".js", "f();\n");
    dir.Write("n" + std::to_string(i) + ".txt", "text\n");
  }
  auto parser = NewParserUC();
  std::vector<std::thread> threads;
  std::atomic<int> read{0}, refused{0};
  for (int t = 0; t < 8; ++t) {
    // The counter t is copied because the loop changes it while the threads run. The rest is taken
    // by reference, which holds because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // Each thread starts at a different file and wraps round: thread 3 visits 3, 4, 5, 6, 7,
        // 0, 1, 2. Threads therefore meet refused and readable files in different orders while the
        // memo is being filled.
        const std::string n = std::to_string((i + t) % 8);
        if (!parser->ReadFile("", dir.path() + "/f" + n + ".js").Err) ++read;
        if (parser->ReadFile("", dir.path() + "/n" + n + ".txt")
                .Err.Is(model::ErrUnknownLanguage)) {
          ++refused;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Eight threads with eight files of each kind make 64 reads and 64 refusals. A lower count would
  // mean that the shared memo had changed an answer.
  EXPECT_EQ(read, 64);
  EXPECT_EQ(refused, 64);
}

TEST(ReadFileTest, FilesWithoutExtension) {
  TempDir dir;
  dir.Write("a.b/c", "#!/usr/bin/env node\nconsole.log(1)\n");  // the dot is no extension
  dir.Write("bin/build", "#!/bin/sh\necho hi\n");
  dir.Write("bin/server", "#!/usr/bin/env node\n");
  auto parser = NewParserUC();
  // This file has to be read before bin/build. A script with an unsupported interpreter marks the
  // empty extension as refused, and from then on this one would be refused as well.
  auto [c, c_err] = parser->ReadFile("", dir.path() + "/a.b/c");
  ASSERT_FALSE(c_err) << c_err.Message();
  EXPECT_EQ(c.Language->Name, "JavaScript");
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/bin/build").Err.Is(model::ErrUnknownLanguage));
  // Every later file without an extension is refused, even a node script.
  EXPECT_TRUE(parser->ReadFile("", dir.path() + "/bin/server").Err.Is(model::ErrUnknownLanguage));
}

TEST(ReadFileTest, OnlyRegularFilesUpToTheLimit) {
  TempDir dir;
  auto parser = NewParserUC();
  // The limit is inclusive: a file of exactly kMaxSourceFileSize bytes is read in full, and one
  // byte more is refused.
  const std::string at_limit = dir.Write("at_limit.js", std::string(kMaxSourceFileSize, ' '));
  const std::string over = dir.Write("over.js", std::string(kMaxSourceFileSize + 1, ' '));
  auto [file, err] = parser->ReadFile("", at_limit);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(file.File.size(), kMaxSourceFileSize);
  model::Error over_err = parser->ReadFile("", over).Err;
  // A file that is too large is reported with the same error kind as a missing one, so only the
  // message tells them apart.
  EXPECT_TRUE(over_err.Is(model::ErrPathNotExist));
  EXPECT_NE(over_err.Message().find("larger than 16 MiB"), std::string::npos);

  MakeFifo(dir.path() + "/fifo.js");  // opening it for reading would block
  model::Error fifo_err = parser->ReadFile("", dir.path() + "/fifo.js").Err;
  EXPECT_TRUE(fifo_err.Is(model::ErrPathNotExist));
  EXPECT_NE(fifo_err.Message().find("not a regular file"), std::string::npos);
  // A character device is refused like the FIFO, although opening it would not block.
  EXPECT_TRUE(parser->ReadFile("", "/dev/null").Err.Is(model::ErrPathNotExist));
}

TEST(ReadFileTest, RootBoundsWhatIsRead) {
  TempDir dir;
  dir.Write("outside/secret.js", "const key = 1;\n");
  dir.Write("project/src/app.js", "x();\n");
  const std::string root = dir.path() + "/project";
  // Both links lie inside the project, but this one leads out of it and alias.js leads back in.
  // What counts under a root is where the link ends.
  Symlink(dir.path() + "/outside/secret.js", root + "/src/link.js");
  Symlink(root + "/src/app.js", root + "/src/alias.js");
  auto parser = NewParserUC();

  EXPECT_FALSE(parser->ReadFile("", root + "/src/alias.js", root).Err);
  EXPECT_FALSE(parser->ReadFile("", root + "/src/../src/app.js", root).Err);
  model::Error link_err = parser->ReadFile("", root + "/src/link.js", root).Err;
  EXPECT_TRUE(link_err.Is(model::ErrPathNotExist));
  EXPECT_NE(link_err.Message().find("outside the project"), std::string::npos);
  // This path leaves the root by ".." with no link involved, and is refused with the same error.
  EXPECT_TRUE(
      parser->ReadFile("", root + "/../outside/secret.js", root).Err.Is(model::ErrPathNotExist));
  // Without a root the path the user gave is read, through its link.
  auto [linked, err] = parser->ReadFile("", root + "/src/link.js");
  ASSERT_FALSE(err);
  // Path keeps the name of the link and not that of its target, while the content comes from the
  // target.
  EXPECT_EQ(linked.Path, root + "/src/link.js");
  EXPECT_EQ(linked.File, "const key = 1;\n");
}

TEST(ParseFileTest, TreeOwnedByCaller) {
  auto parser = NewParserUC();
  // The parameter list is never closed. A syntax error is not a failure of ParseFile: the call
  // succeeds and the tree carries the error nodes.
  const std::string source = "function f( {\n";
  auto [tree, err] = parser->ParseFile(source, tree_sitter_javascript());
  ASSERT_FALSE(err);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(tree.get())));

  auto [py, py_err] = parser->ParseFile("def f():\n  return 1\n", tree_sitter_python());
  ASSERT_FALSE(py_err);
  EXPECT_STREQ(ts_node_type(ts_tree_root_node(py.get())), "module");
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(py.get())));

  LogCapture logs;
  // A missing grammar is a fault of the program and not of the source, so it gives an internal
  // error and a log line at error level.
  EXPECT_TRUE(parser->ParseFile("x", nullptr).Err.Is(model::ErrInternal));
  EXPECT_TRUE(logs.Has("ERR"));
}

// Files that end inside tens of thousands of unclosed constructs parse into
// error nodes instead of bringing the process down.
TEST(ParseFileTest, ManyUnclosedConstructsAtTheEnd) {
  auto parser = NewParserUC();
  // Each unit opens something it does not close, or leaves an operand missing, and is repeated
  // 70000 times. The unit "a?b:" gives 280,000 bytes that end 70000 conditionals deep.
  struct Case {
    const TSLanguage* grammar;
    std::string unit;
  } cases[] = {
      {tree_sitter_javascript(), "("},  {tree_sitter_javascript(), "a="},
      {tree_sitter_javascript(), "{"},  {tree_sitter_javascript(), "a?b:"},
      {tree_sitter_typescript(), "f("}, {tree_sitter_python(), "["},
  };
  for (const Case& c : cases) {
    std::string source;
    for (int i = 0; i < 70000; ++i) source += c.unit;
    auto [tree, err] = parser->ParseFile(source, c.grammar);
    ASSERT_FALSE(err) << c.unit;
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(ts_node_has_error(ts_tree_root_node(tree.get()))) << c.unit;
  }
}

TEST(ReadIgnoreFileTest, Lines) {
  TempDir dir;
  const std::string path = dir.Write(".tarvexignore",
                                     "# generated code\n"
                                     "\n"
                                     "*.ts\n"
                                     "*.\n"
                                     "dist\r\n"
                                     " # not a comment\n"
                                     "*\n"
                                     "*.min.js\n"
                                     "*.d*x\n"
                                     "!keep\n"
                                     "build/");
  auto [entities, err] = NewParserUC()->ReadIgnoreFile(dir.path(), path);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(entities.RootDir, dir.path());
  // A line that starts with "*." is an extension rule and loses its star: "*.ts" becomes ".ts" and
  // "*." becomes ".". The text also stops at a second star, so "*.d*x" becomes ".d".
  EXPECT_EQ(entities.Extensions, (std::set<std::string>{".ts", ".", ".min.js", ".d"}));
  // Other lines are kept as paths, in file order. The carriage return after "dist" is dropped, a
  // leading space keeps " # not a comment" from being a comment, and the last line counts without
  // a line end.
  EXPECT_EQ(entities.Paths,
            (std::vector<std::string>{"dist", " # not a comment", "*", "!keep", "build/"}));
}

TEST(ReadIgnoreFileTest, Errors) {
  TempDir dir;
  auto parser = NewParserUC();
  EXPECT_TRUE(parser->ReadIgnoreFile(dir.path(), dir.path() + "/.gitignore")
                  .Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(parser->ReadIgnoreFile(dir.path(), dir.path()).Err.Is(model::ErrInternal));

  // The line buffer holds 65,536 bytes, the line end included.
  struct Case {
    std::string content;
    bool ok;
  };
  // A line of 65535 characters fits with its "\n", making 65536 bytes. With "\r\n" it needs 65537
  // and fails, and so does a line of 65536 characters even without a line end. In the last case
  // one long line fails the whole file, short lines before it included.
  const Case cases[] = {
      {std::string(65535, 'a') + "\n", true},
      {std::string(65535, 'a'), true},
      {std::string(65536, 'a') + "\n", false},
      {std::string(65535, 'a') + "\r\n", false},
      {std::string(65536, 'a'), false},
      {"dist\n" + std::string(70000, 'a') + "\nbuild\n", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("ignore", c.content);
    auto [entities, err] = parser->ReadIgnoreFile(dir.path(), path);
    EXPECT_EQ(!err, c.ok) << c.content.size();
    if (err) {
      EXPECT_TRUE(err.Is(model::ErrInternal));
    } else {
      EXPECT_EQ(entities.Paths.size(), 1u);
    }
  }
}

// An ignore file that is not a plain file of the project leaves nothing out.
TEST(ReadIgnoreFileTest, RefusedFilesCountAsAbsent) {
  TempDir dir;
  dir.Write("outside/ignore", "src\n");
  const std::string root = dir.path() + "/project";
  dir.Write("project/config/ignore", "dist\n");
  // The two refused files differ in kind: this is a link that ends outside the project, and
  // .tarvexignore below is a FIFO. The link .inside ends within the project and is followed.
  Symlink(dir.path() + "/outside/ignore", root + "/.gitignore");
  MakeFifo(root + "/.tarvexignore");
  Symlink(root + "/config/ignore", root + "/.inside");
  auto parser = NewParserUC();
  LogCapture logs;
  for (const char* name : {"/.gitignore", "/.tarvexignore"}) {
    EXPECT_TRUE(parser->ReadIgnoreFile(root, root + name).Err.Is(model::ErrPathNotExist)) << name;
    // The expected text stops after the last colon, so the reason that follows can differ between
    // the link and the FIFO.
    EXPECT_TRUE(logs.Has("ignore file refused, taken as absent: " + root + name + ": ")) << name;
  }
  auto [inside, err] = parser->ReadIgnoreFile(root, root + "/.inside");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(inside.Paths, (std::vector<std::string>{"dist"}));
}

TEST(ScanDirTest, WalkOrder) {
  TempDir dir;
  dir.Write("c.js", "c();\n");
  dir.Write("a/x.js", "x();\n");
  dir.Write("a/b/y.js", "y();\n");
  dir.Write("B.js", "");
  dir.Write("_u.py", "");
  dir.Write("a/readme.md", "# a\n");
  dir.Write(".hidden/h.ts", "");
  dir.Write("node_modules/m/index.js", "");
  auto [files, err] = NewParserUC()->ScanDirForIgnoreFiles(dir.path(), nullptr);
  ASSERT_FALSE(err) << err.Message();
  // Names are sorted by byte value, directories among files: "." comes before "B", then "_", "a",
  // "c" and "n". Inside a, directory b comes before x.js. Without ignore entities, hidden
  // directories and node_modules are walked too, while readme.md is dropped for its language.
  EXPECT_EQ(Paths(files, dir),
            (std::vector<std::string>{".hidden/h.ts", "B.js", "_u.py", "a/b/y.js", "a/x.js", "c.js",
                                      "node_modules/m/index.js"}));
  for (const model::FileData& f : files) EXPECT_EQ(f.ShortPath, "");
}

TEST(ScanDirTest, IgnoreEntitiesAndUnreadableFiles) {
  TempDir dir;
  dir.Write("src/app.js", "");
  dir.Write("src/types.ts", "");
  dir.Write("dist/bundle.js", "");
  dir.Write("notes.txt", "");
  MakeFifo(dir.path() + "/src/pipe.js");
  model::IgnoreEntities ignore;
  ignore.RootDir = dir.path();
  ignore.Paths = {"dist"};
  ignore.Extensions = {".ts"};
  LogCapture logs;
  // The scan succeeds although two files could not be read. Ignored files and unreadable ones are
  // both left out of the result and show up only in the log, with different messages.
  auto [files, err] = NewParserUC()->ScanDirForIgnoreFiles(dir.path(), &ignore);
  ASSERT_FALSE(err);
  EXPECT_EQ(Paths(files, dir), (std::vector<std::string>{"src/app.js"}));
  EXPECT_TRUE(logs.Has("ignoring file: " + dir.path() + "/dist/bundle.js"));
  EXPECT_TRUE(logs.Has("ignoring file: " + dir.path() + "/src/types.ts"));
  EXPECT_TRUE(logs.Has("error reading file: " + dir.path() + "/notes.txt: unknown language"));
  EXPECT_TRUE(logs.Has("error reading file: " + dir.path() + "/src/pipe.js: "));
}

// The listing finds what the scan finds, in the same order and with the same
// languages, but reads only the files whose name does not tell their language
// (and keeps their content); a file that cannot be read is left to its reader.
TEST(ScanDirTest, ListingReadsOnlyWhatTheNameDoesNotTell) {
  TempDir dir;
  dir.Write("src/app.js", "app();\n");
  dir.Write("src/types.ts", "export type T = 1;\n");
  dir.Write("bin/serve", "#!/usr/bin/env node\nserve();\n");
  dir.Write("notes.txt", "");
  dir.Write("zz/NOTICE", "no script\n");
  dir.Write("zz/tool", "#!/usr/bin/env python3\n");  // after NOTICE: no longer read
  MakeFifo(dir.path() + "/src/pipe.js");
  model::IgnoreEntities ignore;
  ignore.RootDir = dir.path();
  ignore.Extensions = {".ts"};
  LogCapture logs;
  // Two separate parsers are used, so that the extensions the scan has refused are not already
  // known to the listing.
  auto [scanned, scanErr] = NewParserUC()->ScanDirForIgnoreFiles(dir.path(), &ignore);
  auto [listed, listErr] = NewParserUC()->ListDirForIgnoreFiles(dir.path(), &ignore);
  ASSERT_FALSE(scanErr);
  ASSERT_FALSE(listErr);
  EXPECT_EQ(Paths(scanned, dir), (std::vector<std::string>{"bin/serve", "src/app.js"}));
  // The listing keeps pipe.js because the name alone gives its language. The scan has to open it,
  // finds a FIFO and drops it.
  EXPECT_EQ(Paths(listed, dir),
            (std::vector<std::string>{"bin/serve", "src/app.js", "src/pipe.js"}));
  for (const model::FileData& f : listed) {
    EXPECT_EQ(f.Language->Name, "JavaScript") << f.Path;
    // Content is expected for serve alone: it has no extension, so its first line had to be read
    // to find the language.
    EXPECT_EQ(f.File.empty(), f.Name != "serve") << f.Path;
  }
  EXPECT_EQ(listed[1].Size, std::string("app();\n").size());  // as the file's information says
}

TEST(ScanDirTest, SymbolicLinks) {
  TempDir dir;
  dir.Write("outside/secret.js", "");
  dir.Write("outside/lib/x.js", "");
  dir.Write("project/src/app.js", "");
  const std::string root = dir.path() + "/project";
  Symlink(dir.path() + "/outside/secret.js", root + "/src/escape.js");
  Symlink(dir.path() + "/outside/lib", root + "/lib");
  Symlink(root + "/src/app.js", root + "/alias.js");
  // This link points back at the root. A walk that followed links to directories would go round in
  // it, and would also take x.js in through lib.
  Symlink(root, root + "/src/loop");
  auto [files, err] = NewParserUC()->ScanDirForIgnoreFiles(root, nullptr);
  ASSERT_FALSE(err) << err.Message();
  std::vector<std::string> got;
  for (const model::FileData& f : files) got.push_back(f.Path.substr(root.size() + 1));
  EXPECT_EQ(got, (std::vector<std::string>{"alias.js", "src/app.js"}));
}

// A file the walk listed and that is then replaced by a link to a file
// outside is left out, not read through the link.
std::string swap_target;
// The hook receives only the name about to be opened, so the link target reaches it through
// swap_target, which must be set before the hook is installed. Names other than b.js pass
// untouched.
void SwapForLink(const std::string& name) {
  if (tools::path::Base(name) != "b.js") return;
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(symlink(swap_target.c_str(), name.c_str()), 0);
}

TEST(ScanDirTest, AFileSwappedAfterTheListingIsLeftOut) {
  TempDir dir;
  swap_target = dir.Write("outside/secret.js", "const key = 1;\n");
  const std::string root = dir.path() + "/project";
  dir.Write("project/a.js", "a();\n");
  dir.Write("project/b.js", "b();\n");
  LogCapture logs;
  tools::SetBeforeOpenHook(SwapForLink);
  auto [files, err] = NewParserUC()->ScanDirForIgnoreFiles(root, nullptr);
  // The hook is removed before the first assertion, since a failed ASSERT would end the test and
  // leave it active for later ones.
  tools::SetBeforeOpenHook(nullptr);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "a.js");
  EXPECT_TRUE(logs.Has("error reading file: " + root + "/b.js: "))
      << ::testing::PrintToString(logs.Lines());
}

TEST(ScanDirTest, Errors) {
  TempDir dir;
  const std::string file = dir.Write("app.js", "");
  std::filesystem::create_directory(dir.path() + "/empty");
  auto parser = NewParserUC();
  LogCapture logs;
  EXPECT_TRUE(parser->ScanDirForIgnoreFiles(file, nullptr).Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(logs.Has(file + " is not directory"));
  EXPECT_TRUE(
      parser->ScanDirForIgnoreFiles(dir.path() + "/nope", nullptr).Err.Is(model::ErrPathNotExist));
  // An empty directory is a success with no files, unlike a missing one or a path that is a file.
  auto [files, err] = parser->ScanDirForIgnoreFiles(dir.path() + "/empty", nullptr);
  EXPECT_FALSE(err);
  EXPECT_TRUE(files.empty());
}

TEST(ScanTest, FileOrDirectory) {
  TempDir dir;
  const std::string app = dir.Write("app.js", "");
  dir.Write("lib/util.py", "");
  const std::string notes = dir.Write("notes.txt", "");
  auto parser = NewParserUC();
  auto [one, one_err] = parser->Scan(app);
  ASSERT_FALSE(one_err);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Path, app);
  auto [all, all_err] = parser->Scan(dir.path());
  ASSERT_FALSE(all_err);
  EXPECT_EQ(Paths(all, dir), (std::vector<std::string>{"app.js", "lib/util.py"}));
  // Scan reports an internal error where ReadFile, given a file of unsupported type, names the
  // unknown language. A missing path gets the same internal error.
  EXPECT_TRUE(parser->Scan(notes).Err.Is(model::ErrInternal));
  LogCapture logs;
  EXPECT_TRUE(parser->Scan(dir.path() + "/nope").Err.Is(model::ErrInternal));
  EXPECT_TRUE(logs.Has("ERR"));
}

TEST(ScanForFileTest, FirstNameThatWalks) {
  TempDir dir;
  dir.Write("outside.json", "secret");
  dir.Write("project/package.json", "{\"name\":\"p\"}");
  dir.Write("project/conf/a.json", "a");
  dir.Write("project/conf/b.json", "b");
  std::filesystem::create_directory(dir.path() + "/project/empty");
  const std::string root = dir.path() + "/project";
  auto parser = NewParserUC();
  struct Case {
    std::vector<std::string> names;
    std::string want;
    bool found;
  };
  // Names are tried in order until one can be walked. An empty directory counts as found, so
  // {"empty", "package.json"} ends with no content and never reaches the second name. A name that
  // leads out of the root counts as not found, although outside.json exists.
  const Case cases[] = {
      {{"missing", "package.json"}, "{\"name\":\"p\"}", true},
      {{"conf"}, "b", true},  // the last file the walk read
      {{"empty", "package.json"}, "", true},
      {{"../outside.json"}, "", false},
      {{"missing"}, "", false},
      {{}, "", false},
  };
  for (const Case& c : cases) {
    auto [content, err] = parser->ScanForFile(root, c.names);
    EXPECT_EQ(!err, c.found) << ::testing::PrintToString(c.names);
    EXPECT_EQ(content, c.want);
    if (err) {
      EXPECT_TRUE(err.Is(model::ErrPathNotExist));
    }
  }
  // The root itself is checked as well: a missing one gives the path error, and one that is a file
  // gives an internal error.
  EXPECT_TRUE(parser->ScanForFile(dir.path() + "/nope", {"x"}).Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(parser->ScanForFile(root + "/package.json", {"x"}).Err.Is(model::ErrInternal));
}

}  // namespace
}  // namespace tarvex::parts::parser::usecase
