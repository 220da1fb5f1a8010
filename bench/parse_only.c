/* The parse-only baseline of the benchmark: reads and parses the files of a
 * list with the project's tree-sitter runtime and grammars, and nothing else.
 *
 *   tarvex-parse-only THREADS LIST
 *
 * LIST holds one file a line, "LANGUAGE<TAB>PATH", LANGUAGE one of
 * JavaScript, TypeScript and Python (the names of the tool's languages).
 * THREADS threads take the files in list order from a shared index; each has
 * a parser of its own, reads a file whole, parses it and frees the tree at
 * once. The system's allocator, no other work: the benchmark times this
 * process from its start to its exit as it times the tool. Exits 0, or 2 with
 * the reason on standard error. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <tree_sitter/api.h>
#include <unistd.h>

const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_python(void);

struct file {
  const TSLanguage* language;
  const char* path;
};

static struct file* files;
static size_t count;
static atomic_size_t next;

static void fail(const char* what, const char* detail) {
  fprintf(stderr, "tarvex-parse-only: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  exit(2);
}

static const TSLanguage* language_named(const char* name) {
  if (strcmp(name, "JavaScript") == 0) return tree_sitter_javascript();
  if (strcmp(name, "TypeScript") == 0) return tree_sitter_typescript();
  if (strcmp(name, "Python") == 0) return tree_sitter_python();
  return NULL;
}

/* Reads a file whole into *text (grown as needed, *capacity bytes), NUL
 * after its bytes, and returns its size. */
static size_t read_into(const char* path, char** text, size_t* capacity) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail(strerror(errno), path);
  const size_t size = (size_t)st.st_size;
  if (size + 1 > *capacity) {
    free(*text);
    *capacity = size + 1;
    *text = malloc(*capacity);
    if (*text == NULL) fail("out of memory reading", path);
  }
  size_t got = 0;
  for (ssize_t n; got < size && (n = read(fd, *text + got, size - got)) > 0;) got += (size_t)n;
  close(fd);
  if (got != size) fail("cannot read the whole file", path);
  (*text)[got] = '\0';
  return got;
}

/* Reads the list into `files`; the paths point into the list's text. */
static void read_list(const char* list) {
  char* text = NULL;
  size_t text_capacity = 0;
  const size_t size = read_into(list, &text, &text_capacity);
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i) lines += text[i] == '\n';
  files = malloc(lines * sizeof *files);
  if (files == NULL) fail("out of memory reading", list);
  for (char *line = text, *end; line < text + size; line = end + 1) {
    end = strchr(line, '\n');
    if (end == NULL) end = text + size;
    *end = '\0';
    if (*line == '\0') continue;
    char* tab = strchr(line, '\t');
    if (tab == NULL) fail("a list line without a tab", line);
    *tab = '\0';
    const TSLanguage* language = language_named(line);
    if (language == NULL) fail("unknown language", line);
    files[count++] = (struct file){language, tab + 1};
  }
}

static void* work(void* unused) {
  (void)unused;
  TSParser* parser = ts_parser_new();
  char* text = NULL;
  size_t capacity = 0;
  for (size_t i = atomic_fetch_add(&next, 1); i < count; i = atomic_fetch_add(&next, 1)) {
    const size_t size = read_into(files[i].path, &text, &capacity);
    ts_parser_set_language(parser, files[i].language);
    ts_tree_delete(ts_parser_parse_string(parser, NULL, text, (uint32_t)size));
  }
  free(text);
  ts_parser_delete(parser);
  return NULL;
}

int main(int argc, char** argv) {
  char* end = NULL;
  const long threads = argc == 3 ? strtol(argv[1], &end, 10) : 0;
  if (argc != 3 || *end != '\0' || threads < 1 || threads > 4096) {
    fprintf(stderr, "usage: tarvex-parse-only THREADS LIST\n");
    return 2;
  }
  read_list(argv[2]);
  pthread_t pool[4096];
  for (long t = 1; t < threads; ++t) {
    if (pthread_create(&pool[t], NULL, work, NULL) != 0) fail("cannot start a thread", NULL);
  }
  work(NULL);
  for (long t = 1; t < threads; ++t) pthread_join(pool[t], NULL);
  return 0;
}
