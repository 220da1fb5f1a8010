/*
 * Exercises reading a project's tarvex.yaml into scenarios and writing the template file, on real
 * temporary directories. The usual path is to build a Project, put a file in it, call the use case
 * and check the returned config or error. A returned error only tells the kind, such as
 * ErrInternal or ErrPathNotExist, so the detail of a fault is looked up in the log. LogLines
 * collects the lines for that and has to be alive before the call whose lines are counted.
 */
#include "internal/parts/repoconfig/usecase/repoconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/infrastructure/monitoring/logs/logs.h"
#include "support/log_capture.h"
#include "support/run.h"

namespace tarvex::parts::repoconfig {
namespace {

using Texts = std::vector<std::string>;

// Captures the log lines written while it lives.
class LogLines {
 public:
  // Configure hands back the options it replaces, and they are kept for the destructor. The lambda
  // holds this, so the object must stay where it was built for as long as lines can arrive.
  LogLines()
      : previous_(logs::Configure(logs::CurrentOptions(),
                                  [this](std::string_view l) { lines_.emplace_back(l); })) {}
  ~LogLines() { logs::Configure(previous_); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  logs::Options previous_;
  std::vector<std::string> lines_;
};

// A project directory with a few files.
struct Project {
  testing::TempDir dir;
  // The files are empty because scenario paths are checked for being there, not for what they
  // hold. No tarvex.yaml is written here, so a bare Project is also the case of a project without
  // one.
  Project() {
    dir.Write("src/app.js", "");
    dir.Write("src/lib/db.js", "");
    dir.Write("dist/app.min.js", "");
    dir.Write("main.py", "");
  }
  // Overwrites tarvex.yaml and reads it with a new use case, so one Project can serve several
  // texts in a row. The file stays behind, and a later ReadFile on the same directory finds it.
  model::Result<model::RepoConfig> Read(const std::string& yaml) {
    dir.Write("tarvex.yaml", yaml);
    return NewRepoConfigUC()->ReadFile(dir.path());
  }
};

TEST(RepoConfigTest, ScenariosAsWritten) {
  Project p;
  // The bare "-" under include is a null entry and becomes an empty text, and the bare "-" at the
  // end of the list is a scenario with nothing set. The unknown key owner is passed over, the
  // number 12 is taken as text, and the top-level Name is no scenario's name because it stands
  // outside the list.
  auto [config, err] = p.Read(R"(
scenarios:
  - name: Backend
    gitignore: false
    include:
      - src
      - main.py
      -
    exclude:
      - src/lib
    owner: someone
  - name: 12
    include: [./src/../dist]
  -
Name: ignored
)");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(config.Scenarios.size(), 3u);
  const model::Scenario& a = config.Scenarios[0];
  EXPECT_EQ(a.Name, "Backend");
  EXPECT_FALSE(a.GitIgnore);
  EXPECT_EQ(a.Include, (Texts{"src", "main.py", ""}));
  EXPECT_EQ(a.Exclude, (Texts{"src/lib"}));
  EXPECT_EQ(config.Scenarios[1].Name, "12");
  // Paths are kept as written: this one resolves to dist, but the scenario still holds
  // "./src/../dist".
  EXPECT_EQ(config.Scenarios[1].Include, (Texts{"./src/../dist"}));
  EXPECT_TRUE(config.Scenarios[2].Include.empty());
}

TEST(RepoConfigTest, FilesWithoutScenarios) {
  // An empty document, a lone comment, a null list, an empty list and an unrelated key all mean
  // "no scenarios", which is a success and not a fault.
  for (const char* yaml : {"", "# nothing\n", "scenarios:\n", "scenarios: []\n", "other: 1\n"}) {
    SCOPED_TRACE(yaml);
    Project p;
    auto [config, err] = p.Read(yaml);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(config.Scenarios.empty());
  }
}

// Absence has its own error kind and leaves the log empty, so a caller can tell it from a file
// that is there but faulty, which gives ErrInternal and one log line.
TEST(RepoConfigTest, NoFileIsSilentlyNoFile) {
  Project p;
  LogLines logs;
  auto uc = NewRepoConfigUC();
  EXPECT_TRUE(uc->ReadFile(p.dir.path()).Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(uc->ReadFile(p.dir.path() + "/missing").Err.Is(model::ErrPathNotExist));
  std::filesystem::create_directory(p.dir.path() + "/sub");
  // A directory at the file's name counts as no file, unlike a fifo there, which is reported as an
  // error.
  std::filesystem::create_directory(p.dir.path() + "/sub/tarvex.yaml");
  EXPECT_TRUE(uc->ReadFile(p.dir.path() + "/sub").Err.Is(model::ErrPathNotExist));
  EXPECT_TRUE(logs.lines().empty());
}

// The log line names the place of the fault, counted from 1, in the same
// form for the YAML reader's faults and the file's shape.
TEST(RepoConfigTest, UnreadableYaml) {
  struct Case {
    const char* yaml;
    const char* detail;
  };
  const Case cases[] = {
      {"scenarios: [\n", "yaml: line 2, column 1: end of sequence flow not found"},
      {"scenarios:\n  - name: a\n   include: x\n",
       "yaml: line 3, column 4: end of sequence not found"},
      {"- a\n- b\n",
       "yaml: line 1, column 1: the file must hold a mapping with the key \"scenarios\""},
      {"scenarios: all\n", "yaml: line 1, column 12: \"scenarios\" must be a list"},
      {"scenarios:\n  - just text\n", "yaml: line 2, column 5: a scenario must be a mapping"},
      {"scenarios:\n  - include: src\n", "yaml: line 2, column 14: \"include\" must be a list"},
      {"scenarios:\n  - name: [a, b]\n", "yaml: line 2, column 11: \"name\" must be a text"},
      {"scenarios:\n  - gitignore: sometimes\n",
       "yaml: line 2, column 16: \"gitignore\" must be true or false"},
      {"scenarios:\n  - exclude: [[src]]\n",
       "yaml: line 2, column 15: \"exclude\" must be a list of texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Project p;
    LogLines logs;
    EXPECT_TRUE(p.Read(c.yaml).Err.Is(model::ErrInternal));
    ASSERT_EQ(logs.lines().size(), 1u);
    // The newline after the detail is part of the search, so a message that goes on past the
    // expected text fails too.
    EXPECT_NE(logs.lines()[0].find(std::string("File: tarvex.yaml. Error unmarshalling YAML: ") +
                                   c.detail + "\n"),
              std::string::npos)
        << logs.lines()[0];
  }
}

// A reader that recurses once per level without a limit would run out of stack at 100000 levels.
// Lists and mappings are tried separately, since a limit on one need not cover the other. The log
// lines are caught but not checked.
TEST(RepoConfigTest, DeeplyNestedYamlIsAnErrorNotACrash) {
  Project p;
  LogLines logs;
  std::string deep = "scenarios:\n  - include: " + std::string(100000, '[') + "\n";
  EXPECT_TRUE(p.Read(deep).Err.Is(model::ErrInternal));
  std::string deepMap = "scenarios: ";
  for (int i = 0; i < 100000; ++i) deepMap += "{a: ";
  EXPECT_TRUE(p.Read(deepMap + "\n").Err.Is(model::ErrInternal));
}

TEST(RepoConfigTest, EveryPathMustExistInsideTheProject) {
  testing::TempDir outside;
  outside.Write("secret.js", "");
  struct Case {
    std::string yaml;
    std::string reason;
  };
  // The reasons separate a path that isn't there from one that is out of bounds. "src/../.." steps
  // back to the project and then above it. "link/secret.js" has no dots at all and names an
  // existing file, so it is refused only if links are resolved before the comparison with the
  // project directory.
  const Case cases[] = {
      {"scenarios:\n  - include: [src, nowhere]\n", "nowhere: No such file or directory"},
      {"scenarios:\n  - include: [src]\n    exclude: [gone]\n", "gone: No such file"},
      // A scenario without include still has its exclusions checked.
      {"scenarios:\n  - name: a\n  - exclude: [gone]\n", "gone: No such file"},
      {"scenarios:\n  - include: [" + outside.path() + "]\n", "is absolute"},
      {"scenarios:\n  - include: [../" + std::filesystem::path(outside.path()).filename().string() +
           "]\n",
       "leaves the project directory"},
      {"scenarios:\n  - exclude: [src/../..]\n", "leaves the project directory"},
      {"scenarios:\n  - include: [link/secret.js]\n", "leaves the project directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Project p;
    // The link is present in every round, though only the last case names it. The other rounds
    // must fail for their own reason, not because of it.
    std::filesystem::create_directory_symlink(outside.path(), p.dir.path() + "/link");
    LogLines logs;
    EXPECT_TRUE(p.Read(c.yaml).Err.Is(model::ErrInternal));
    ASSERT_EQ(logs.lines().size(), 1u);
    // Path faults carry this prefix, while faults of syntax and shape are logged as "Error
    // unmarshalling YAML".
    EXPECT_NE(logs.lines()[0].find("File: tarvex.yaml. Error validating fields: "),
              std::string::npos);
    EXPECT_NE(logs.lines()[0].find(c.reason), std::string::npos) << logs.lines()[0];
  }

  // A link that stays inside the project is fine.
  Project p;
  // "code/lib" resolves to src/lib, which exists inside the project. The empty path is accepted as
  // well, as the template's empty entries need.
  std::filesystem::create_directory_symlink(p.dir.path() + "/src", p.dir.path() + "/code");
  EXPECT_FALSE(p.Read("scenarios:\n  - include: [code/lib, ./src/, '']\n").Err);
}

// What a pull request can plant at the name stops the run with a reason
// instead of hanging it, exhausting memory or reading outside the project.
TEST(RepoConfigTest, APlantedRepositoryFileIsAValidationError) {
  testing::TempDir outside;
  outside.Write("tarvex.yaml", "scenarios:\n  - name: theirs\n");
  // The plant functions are plain function pointers, so their lambdas can't capture anything, and
  // the outside directory is passed in as an argument.
  struct Case {
    std::string name;
    void (*plant)(const std::string& at, const std::string& outside);
    std::string reason;
  };
  // Opening a fifo for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // both have to be turned down before any attempt to read them through.
  const Case cases[] = {
      {"fifo", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0600); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const std::string& at, const std::string&) {
         std::filesystem::create_symlink("/dev/zero", at);
       },
       "leads outside the project"},
      {"link outside",
       [](const std::string& at, const std::string& out) {
         std::filesystem::create_symlink(out + "/tarvex.yaml", at);
       },
       "leads outside the project"},
      {"huge",
       [](const std::string& at, const std::string&) {
         std::ofstream(at) << "scenarios:\n";
         // 16 << 20 is 16777216 bytes, and one more makes the smallest size that is refused. The
         // stream above is a temporary, closed at the end of its statement, so its text is already
         // in the file when the size is set.
         std::filesystem::resize_file(at, (size_t{16} << 20) + 1);
       },
       "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    const std::string file = p.dir.path() + "/tarvex.yaml";
    c.plant(file, outside.path());
    LogLines logs;
    // ReadFile is called directly because Project::Read would first write to the very name where
    // the entry was planted.
    EXPECT_TRUE(NewRepoConfigUC()->ReadFile(p.dir.path()).Err.Is(model::ErrInternal));
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_NE(logs.lines()[0].find("File: tarvex.yaml. Error validating fields: " + file + ": " +
                                   c.reason),
              std::string::npos)
        << logs.lines()[0];
  }

  // A link to a file of the project is read.
  Project p;
  p.dir.Write("config/tarvex.yaml", "scenarios:\n  - name: ours\n");
  std::filesystem::create_symlink(p.dir.path() + "/config/tarvex.yaml",
                                  p.dir.path() + "/tarvex.yaml");
  EXPECT_EQ(NewRepoConfigUC()->ReadFile(p.dir.path()).Value.Scenarios.at(0).Name, "ours");
}

TEST(RepoConfigTest, ReadAnewEachTime) {
  Project p;
  // One use case serves both reads, so a config cached inside it would show up as "one" the second
  // time.
  auto uc = NewRepoConfigUC();
  p.dir.Write("tarvex.yaml", "scenarios:\n  - name: one\n");
  EXPECT_EQ(uc->ReadFile(p.dir.path()).Value.Scenarios[0].Name, "one");
  p.dir.Write("tarvex.yaml", "scenarios:\n  - name: two\n");
  EXPECT_EQ(uc->ReadFile(p.dir.path()).Value.Scenarios[0].Name, "two");
}

// Sets just the path and the language. The file need not exist on disk, because the ignore checks
// below are asked about paths that were never created.
model::FileData File(const std::string& path, std::string_view language) {
  model::FileData f;
  f.Path = path;
  f.Language = model::GetLanguage(language).Value;
  return f;
}

TEST(RepoConfigTest, TemplateIsWrittenAndReadsBackAsTwoScenarios) {
  Project p;
  const std::string file = p.dir.Write("tarvex.yaml", "edited: true\n");
  // 0640 differs from the 0600 of a new file, so the mode check below can tell a kept mode from a
  // default one.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  p.dir.Write(".gitignore", "# build output\nnode_modules\n*.ts\n\ncoverage\n");
  auto uc = NewRepoConfigUC();
  ASSERT_FALSE(uc->WriteTemplateFile(p.dir.path()));

  std::string text = p.dir.Read("tarvex.yaml");
  EXPECT_EQ(text, kTemplate);
  // The size and line count pin the template itself, since comparing with kTemplate alone would
  // follow any edit to it.
  EXPECT_EQ(text.size(), 525u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 19);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  // The replaced file keeps its mode; a new one is the owner's alone.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  testing::TempDir fresh;
  ASSERT_FALSE(uc->WriteTemplateFile(fresh.path()));
  ASSERT_EQ(stat((fresh.path() + "/tarvex.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto [config, err] = uc->ReadFile(p.dir.path());
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(config.Scenarios.size(), 2u);
  const model::Scenario& one = config.Scenarios[0];
  const model::Scenario& two = config.Scenarios[1];
  EXPECT_EQ(one.Name, "ThreatModelOne");
  EXPECT_FALSE(one.GitIgnore);
  EXPECT_EQ(one.Include, (Texts{""}));
  // The empty exclusion must match nothing. Taken as a prefix of every path, it would make the
  // first scenario ignore src/app.js below.
  EXPECT_EQ(one.Exclude, (Texts{""}));
  EXPECT_TRUE(one.ExcludeExtensions.empty());
  EXPECT_EQ(two.Name, "ThreatModelTwo");
  EXPECT_TRUE(two.GitIgnore);
  EXPECT_EQ(two.Include, (Texts{""}));
  // gitignore: true joins the project's .gitignore to the exclusions.
  EXPECT_EQ(two.Exclude, (Texts{"", "node_modules", "coverage"}));
  // "*.ts" goes to the extensions as ".ts" and not to the path list. The comment and the blank
  // line in .gitignore leave no entry.
  EXPECT_EQ(two.ExcludeExtensions, (std::set<std::string>{".ts"}));

  // The unedited template leaves every source file to analyse in the first
  // scenario; the second drops what .gitignore names.
  const std::string root = p.dir.path();
  auto first = one.IgnoreEntitiesFor(root);
  auto second = two.IgnoreEntitiesFor(root);
  EXPECT_FALSE(first.IsIgnored(File(root + "/src/app.js", "JavaScript")));
  EXPECT_FALSE(second.IsIgnored(File(root + "/src/app.js", "JavaScript")));
  EXPECT_TRUE(second.IsIgnored(File(root + "/node_modules/x/index.js", "JavaScript")));
  EXPECT_TRUE(second.IsIgnored(File(root + "/src/types.ts", "TypeScript")));
  EXPECT_EQ(second.RootDir, root);
}

TEST(RepoConfigTest, GitIgnoreWithoutAFileAddsNothing) {
  Project p;
  auto [config, err] = p.Read("scenarios:\n  - gitignore: true\n    exclude: [dist]\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(config.Scenarios[0].Exclude, (Texts{"dist"}));

  // An unreadable .gitignore is no silent success.
  std::filesystem::create_directory(p.dir.path() + "/.gitignore");
  LogLines logs;
  // tarvex.yaml is still there from the Read above, so the directory now standing at .gitignore is
  // the only change and the cause of the error.
  EXPECT_TRUE(NewRepoConfigUC()->ReadFile(p.dir.path()).Err.Is(model::ErrInternal));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].find("cannot read"), std::string::npos);
}

TEST(RepoConfigTest, AGitIgnoreLinkedOutsideAddsNothing) {
  testing::TempDir outside;
  // If the link were followed, "src" would turn up among the exclusions.
  outside.Write("gitignore", "src\n");
  Project p;
  std::filesystem::create_symlink(outside.path() + "/gitignore", p.dir.path() + "/.gitignore");
  testing::LogCapture logs;
  auto [config, err] = p.Read("scenarios:\n  - gitignore: true\n    exclude: [dist]\n");
  // A refused .gitignore doesn't fail the read, whereas a tarvex.yaml that leads outside does. The
  // refusal is still logged.
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(config.Scenarios[0].Exclude, (Texts{"dist"}));
  EXPECT_TRUE(logs.Has("ignore file refused, taken as absent: " + p.dir.path() +
                       "/.gitignore: " + "leads outside the project"));
}

// Writing through the link would overwrite the victim, so the name itself must be replaced. The
// result is a regular file with the mode of a new one.
TEST(RepoConfigTest, TemplateReplacesAPlantedLinkWithAFile) {
  testing::TempDir outside;
  const std::string victim = outside.Write("victim", "keep\n");
  Project p;
  const std::string file = p.dir.path() + "/tarvex.yaml";
  std::filesystem::create_symlink(victim, file);
  ASSERT_FALSE(NewRepoConfigUC()->WriteTemplateFile(p.dir.path()));
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(p.dir.Read("tarvex.yaml"), kTemplate);
  EXPECT_EQ(outside.Read("victim"), "keep\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RepoConfigTest, TemplateIntoAMissingDirectoryFails) {
  testing::TempDir d;
  LogLines logs;
  model::Error err = NewRepoConfigUC()->WriteTemplateFile(d.path() + "/missing");
  ASSERT_TRUE(err);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].find("Error creating tarvex.yaml: "), std::string::npos);
  // A failed write must not create the project directory along the way.
  EXPECT_FALSE(std::filesystem::exists(d.path() + "/missing"));
}

}  // namespace
}  // namespace tarvex::parts::repoconfig
