/*
 * File housekeeping: removing files from a folder by a rule, moving, counting and listing them,
 * and keeping one earlier generation of a file. The removal functions share lf_removeFiles, whose
 * keep predicate returns true for the files to delete; anything not a regular file is skipped, and
 * failures are logged rather than thrown. gf_save1GenerationOf copies a file to its "0" sibling
 * through lf_copyWhole. That copy fills a fresh temporary and renames it into place only when
 * every byte was written, while TempFileRemover deletes the temporary on every early return.
 */
#include "core/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <exception>
#include <unistd.h>

#include "core/log.h"
#include "core/text.h"
#include "platform/os.h"

namespace fs = std::filesystem;

// An empty path disarms the remover; removal errors are ignored because this runs during unwinding
// and early returns.
TempFileRemover::~TempFileRemover() {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

namespace {

template <typename Keep>
void lf_removeFiles(const fs::path& folder, const char* functionName, Keep keep) {
  try {
    std::error_code ec;
    // A missing folder, or one whose status fails, is skipped without a log; exceptions from the
    // iteration are caught below and logged under functionName.
    if (!fs::is_directory(folder, ec)) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::error_code typeError;
      if (!entry.is_regular_file(typeError) || !keep(entry.path())) continue;
      std::error_code removeError;
      // A false result with no error means the file was already gone, which is not warned about.
      if (!fs::remove(entry.path(), removeError) && removeError)
        gf_logWarning(fmt::format("Failed to remove {} ({})", gf_escapedPath(entry.path()), removeError.message()));
    }
  } catch (const std::exception& e) {
    gf_logWarning(fmt::format("{} exception: {}", functionName, e.what()));
  }
}

}  // namespace

bool gf_hasExtensionNoCase(const fs::path& file, std::string_view extension) {
  const std::string ext = file.extension().string();
  // Compares the whole extension, dot included, ignoring case: "A.XML" matches ".xml", while
  // "a.xml.bak" has ".bak" and does not.
  return std::equal(ext.begin(), ext.end(), extension.begin(), extension.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool gf_moveFile(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // Rename first; when it fails, for example across filesystems, the file is copied over any
  // existing target and the source removed.
  fs::rename(source, target, ec);
  if (!ec) return true;
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) {
    gf_logWarning(
        fmt::format("could not move {} => {}: {}", gf_escapedPath(source), gf_escapedPath(target), ec.message()));
    return false;
  }
  // A false result here leaves both the source and the finished copy in place.
  if (!fs::remove(source, ec)) {
    gf_logWarning(fmt::format("could not remove {} after copy: {}", gf_escapedPath(source),
                              ec ? ec.message() : std::string("not found")));
    return false;
  }
  return true;
}

void gf_removeFilesFromDirectory(const fs::path& folder) {
  lf_removeFiles(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return true; });
}

void gf_removeFilesFromDirectoryExcept(const fs::path& folder, std::span<const std::string_view> kept) {
  // A file is removed unless its exact filename, case included, is listed in kept.
  lf_removeFiles(folder, "gf_removeFilesFromDirectory", [kept](const fs::path& file) {
    const std::string name = file.filename().string();
    return std::find(kept.begin(), kept.end(), name) == kept.end();
  });
}

void gf_removeXMLFilesFromDirectory(const fs::path& folder) {
  lf_removeFiles(folder, "gf_removeXMLFilesFromDirectory",
                 [](const fs::path& file) { return gf_hasExtensionNoCase(file, ".xml"); });
}

namespace {

// The copy goes to a temporary beside the generation and is renamed over it only once whole: a
// full disk half-way leaves the older generation as it was. Empty when done, else why not.
std::string lf_copyWhole(const fs::path& file, const fs::path& generation) {
  fs::path temporary = generation;
  temporary += ".tmp";
  TempFileRemover remover(temporary);
  // A named pipe would hold the open until someone writes to it.
  std::error_code typeError;
  if (!fs::is_regular_file(file, typeError)) return "not a regular file";
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return os::errorText(errno);
  // Made afresh: a link planted under the temporary's name is replaced, never written through.
  const int fd = os::createFreshFile(temporary);
  // fdopen takes over the descriptor only on success, so on its failure the descriptor is closed
  // by hand.
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    return os::errorText(code);
  }
  int code = 0;
  std::array<char, 1 << 16> buffer{};
  // Copies in 64 KiB chunks and stops at the first short write, using errno when set and EIO
  // otherwise.
  for (std::size_t got; code == 0 && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    if (std::fwrite(buffer.data(), 1, got, out) != got) code = errno ? errno : EIO;
  // fread returning zero ends the loop for a read error as for end of file; ferror tells the two
  // apart.
  if (code == 0 && std::ferror(in)) code = errno ? errno : EIO;
  // The first error is kept: a later flush or close failure does not replace an earlier code.
  if (std::fflush(out) != 0 && code == 0) code = errno;
  if (std::fclose(out) != 0 && code == 0) code = errno;
  std::fclose(in);
  if (code != 0) return os::errorText(code);
  std::error_code ec;
  fs::rename(temporary, generation, ec);
  if (ec) return ec.message();
  // The temporary has become the generation, so the remover must not touch that name any more.
  remover.path.clear();
  return {};
}

}  // namespace

bool gf_save1GenerationOf(const fs::path& file, std::string* failure) {
  auto fail = [failure](std::string text) {
    gf_logWarning(text);
    if (failure) *failure = std::move(text);
    return false;
  };
  if (!file.has_extension())
    return fail(fmt::format("gf_save1GenerationOf: no extension in filename: {}", gf_escapedPath(file)));
  // "dir/a.xml" keeps its generation as "dir/a0.xml"; each call replaces the previous generation.
  fs::path generation = file.parent_path() / (file.stem().string() + "0" + file.extension().string());
  std::error_code ec;
  bool exists = fs::exists(file, ec);
  if (ec) return fail(fmt::format("exists({}): {}", gf_escapedPath(file), ec.message()));
  // A missing file has nothing to keep and counts as success.
  if (!exists) return true;
  // Cleared because lf_copyWhole falls back to EIO only when errno is zero, so a stale value would
  // otherwise be reported.
  errno = 0;
  if (std::string why = lf_copyWhole(file, generation); !why.empty())
    return fail(fmt::format("copy {} -> {} failed: {}", gf_escapedPath(file), gf_escapedPath(generation), why));
  return true;
}

std::size_t gf_countFilesInDirectory(const fs::path& folder, std::string_view extension) {
  // These filesystem calls take no error code, so failures reach the caller as exceptions. The
  // extension match is exact and case-sensitive, and an empty extension counts every regular file.
  if (!fs::exists(folder)) return 0;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension)) ++count;
  return count;
}

std::vector<IcaoCode> gf_icaoCodesOfXmlFiles(const fs::path& folder) {
  std::vector<IcaoCode> codes;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return codes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError) || !gf_hasExtensionNoCase(entry.path(), ".xml")) continue;
    const std::string stem = entry.path().stem().string();
    // Any four-character stem is taken, so "EGLL.xml" adds EGLL; other lengths are skipped, and
    // the order is the directory's.
    if (stem.size() == 4) codes.emplace_back(stem);
  }
  return codes;
}
