/*
 * Test helpers: a numbered temporary folder that is removed with its object, a guard that puts the
 * working directory back, and whole-file binary read and write that throw std::runtime_error when
 * they fail. Both destructors pass a std::error_code, so cleanup reports nothing and never throws.
 */
#include "tests/support/test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // The counter is shared by every TempDir in the process, and the process id keeps separate runs
  // apart: pid 4321 gives jorv-test-4321-0, then jorv-test-4321-1.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("jorv-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clearing first means the folder starts empty even if one of the same name is left over.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// previous_ is set in the initializer list, so it holds the old directory before the change.
ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

fs::path sourceFolder() { return JORV_SOURCE_DIR; }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& file, const std::string& content) {
  // Missing parent folders are made first.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream is checked after writing, so this catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace testing_support
