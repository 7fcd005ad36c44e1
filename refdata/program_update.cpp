/*
 * Updates the program to a version announced by the maker's server. gf_updateProgram has
 * lf_downloadInstaller empty new_version, download the zip, extract its single file as the
 * installer, compare the installer's product version with the announced one, and move it into
 * new_version. Any failure up to that point ends in a UserRelatedException. Then come the release
 * notes, a README with the rights advice of gf_installerRightsMessage, the opening of the folder
 * and a stop request. gf_readExecutableProductVersion finds the version by scanning the raw file
 * for a Windows version resource.
 */
#include "refdata/program_update.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "appbase/stop_request.h"
#include "core/log.h"
#include "core/program.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/user_exception.h"
#include "core/user_message.h"
#include "platform/os.h"
#include "refdata/downloader.h"
#include "refdata/zip_archive.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNewVersionFolder = "new_version";
constexpr std::string_view kArchiveName = "latest_version.zip";
constexpr std::string_view kInstallerName = "install_new_version.exe";
constexpr std::string_view kReleaseNotesName = "ReleaseNotes.pdf";
// Far above what the installer and its notes weigh; a server sending more is not ours.
constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
// A failed release-notes download is only warned about.
constexpr std::uint64_t kMaxReleaseNotesBytes = 64ull << 20;
// Prefix of the archive's name in the server's release folder; the name is JORV_latest_version.zip.
constexpr std::string_view kReleaseBase = "";
constexpr std::size_t kUnzipChunkBytes = 524288;

// Windows' fixed file information block: 13 double words, signature first.
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedFileInfoBytes = 52;
// VS_VERSIONINFO: wLength, wValueLength, wType, then the key "VS_VERSION_INFO" in UTF-16 with its
// terminating zero (32 bytes), padded to a double word: the fixed block starts 40 bytes in.
constexpr std::size_t kVersionInfoKeyOffset = 6;
// A block needs 40 bytes of head plus the 52-byte fixed block, so 92 bytes from its start must be
// in hand before it is read.
constexpr std::size_t kFixedInfoOffset = 40;
constexpr std::size_t kVersionInfoNeed = kFixedInfoOffset + kFixedFileInfoBytes;

// The key as UTF-16LE: each ASCII letter followed by a zero byte, then a two-byte zero terminator,
// giving 15 × 2 + 2 = 32 bytes.
std::string lf_versionInfoKey() {
  std::string key;
  for (char c : std::string_view("VS_VERSION_INFO")) {
    key.push_back(c);
    key.push_back('\0');
  }
  key.append(2, '\0');
  return key;
}

// Reads byte by byte, so neither the host's byte order nor alignment matters; the unsigned char
// casts keep bytes above 0x7F from spreading sign bits.
std::uint32_t lf_le16(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}
std::uint32_t lf_le32(const char* p) { return lf_le16(p) | lf_le16(p + 2) << 16; }

// The version resource's block starting at block, when it is one: value length and signature.
std::optional<VersionData> lf_fixedFileInfoVersion(const char* block) {
  // The block's wValueLength, two bytes in, must cover the whole fixed block.
  if (lf_le16(block + 2) < kFixedFileInfoBytes) return std::nullopt;
  const char* fixed = block + kFixedInfoOffset;
  if (lf_le32(fixed) != kFixedFileInfoSignature) return std::nullopt;
  // The product version words sit 16 and 20 bytes into the fixed block, after the signature, the
  // struct version and the file version. Only three parts are kept: MS 0x00020003 with LS
  // 0x00040005 gives 2.3.4, and the low word of LS is dropped.
  const std::uint32_t productMs = lf_le32(fixed + 16);
  const std::uint32_t productLs = lf_le32(fixed + 20);
  return VersionData(productMs >> 16, productMs & 0xFFFF, productLs >> 16);
}

std::optional<VersionData> lf_readInstallerProductVersion(const fs::path& installer) {
  return gf_readExecutableProductVersion(installer);
}

// Removes any earlier new_version folder with its contents and creates it empty; remove_all on a
// missing folder is no error.
bool lf_prepareNewVersionFolder(const fs::path& newVersion) {
  std::error_code ec;
  fs::remove_all(newVersion, ec);
  if (ec) {
    gf_logWarning(fmt::format("Could not empty new-version folder: {}", ec.message()));
    return false;
  }
  fs::create_directory(newVersion, ec);
  if (ec) {
    gf_logWarning(fmt::format("Could not create new-version folder: {}", ec.message()));
    return false;
  }
  return true;
}

// The archive's one file written to installer; a failed or short write leaves no installer.
bool lf_extractInstaller(const fs::path& zip, const fs::path& installer) {
  // Folder entries are ignored, and exactly one file must remain.
  ZipArchive archive;
  if (!archive.openRead(zip)) {
    gf_logWarning(fmt::format("Could not open {}", gf_escapedPath(zip)));
    return false;
  }
  std::vector<ZipEntry> files;
  for (auto& entry : archive.getEntries()) {
    if (!entry.isFolder()) files.push_back(std::move(entry));
  }
  if (files.size() != 1) {
    gf_logWarning(fmt::format("Update archive contains {} files instead of exactly one", files.size()));
    return false;
  }
  const ZipEntry& entry = files.front();
  // The size the archive claims is bounded before any byte is written.
  if (entry.size < 1 || entry.size > kMaxInstallerBytes) {
    gf_logWarning(fmt::format("Invalid installer size in update archive: {} bytes", entry.size));
    return false;
  }
  std::ofstream out(installer, std::ios::binary | std::ios::trunc);
  if (!out) {
    gf_logWarning(fmt::format("Could not create output file {}", gf_escapedPath(installer)));
    return false;
  }
  const int result = archive.readContent(entry, out, kUnzipChunkBytes);
  // Flushed and closed before file_size, so the size on disk includes every byte written.
  out.flush();
  const bool good = out.good();
  out.close();
  std::error_code ec;
  const std::uintmax_t written = fs::file_size(installer, ec);
  const std::uintmax_t actual = ec ? 0 : written;
  // Success needs all four: readContent returning 0, a good stream, a readable size, and that size
  // equal to the entry's. actual stands at 0 for the log when the size cannot be read.
  if (result == 0 && good && !ec && actual == entry.size) {
    gf_log(fmt::format("{} unzipped to {}", entry.name, gf_escapedPath(installer)));
    return true;
  }
  gf_logWarning(fmt::format("Unzipping failed or produced an incomplete installer (result {}, expected {}, actual {})",
                            result, entry.size, actual));
  // Whatever was written is removed.
  fs::remove(installer, ec);
  return false;
}

// Into new_version through a ".part" name, so the folder never shows half an installer.
bool lf_moveInstaller(const fs::path& installer, const fs::path& newVersion) {
  const fs::path final = newVersion / installer.filename();
  fs::path part = final;
  part += ".part";
  std::error_code ec;
  // Leftovers of an earlier attempt go first; these removals are not checked, and ec is
  // overwritten by the size query below.
  fs::remove(part, ec);
  fs::remove(final, ec);

  // The size taken before the rename is compared with the .part file's size after it; a mismatch
  // drops the part and fails.
  const std::uintmax_t size = fs::file_size(installer, ec);
  if (ec) {
    gf_log(fmt::format("file_size({}) failed: {}", gf_escapedPath(installer), ec.message()));
    return false;
  }
  fs::rename(installer, part, ec);
  if (ec) {
    gf_log(fmt::format("could not rename {} => {}: {}", gf_escapedPath(installer), gf_escapedPath(part), ec.message()));
    return false;
  }
  auto dropPart = [&part] {
    std::error_code ignored;
    fs::remove(part, ignored);
  };
  const std::uintmax_t partSize = fs::file_size(part, ec);
  if (ec) {
    gf_log(fmt::format("file_size({}) failed: {}", gf_escapedPath(part), ec.message()));
    dropPart();
    return false;
  }
  if (partSize != size) {
    gf_log(fmt::format("rename {} => {} suspicious: size {} != {}", gf_escapedPath(installer), gf_escapedPath(part),
                       partSize, size));
    dropPart();
    return false;
  }
  // Only this last rename makes the installer appear under its own name in new_version.
  fs::rename(part, final, ec);
  if (ec) {
    gf_log(fmt::format("could not finalize rename {} => {}: {}", gf_escapedPath(part), gf_escapedPath(final),
                       ec.message()));
    dropPart();
    return false;
  }
  // After the renames the extracted file should be gone; one still there is removed, with only a
  // warning when that fails.
  if (fs::exists(installer, ec)) {
    fs::remove(installer, ec);
    if (ec) gf_logWarning(fmt::format("Warning: could not remove extracted: {}", ec.message()));
  }
  return true;
}

// w is the announced version, and the installer is kept only if its own product version equals it.
bool lf_downloadInstaller(const VersionData& w, const fs::path& programFolder) {
  const fs::path newVersion = programFolder / kNewVersionFolder;
  const fs::path installer = programFolder / kInstallerName;
  const fs::path zip = programFolder / kArchiveName;

  if (!lf_prepareNewVersionFolder(newVersion)) return false;
  std::error_code ec;
  // Removing a missing installer is no error; only a failure to delete one that exists stops the
  // update.
  fs::remove(installer, ec);
  if (ec) {
    gf_logWarning(fmt::format("Could not remove stale installer '{}': {}", gf_escapedPath(installer), ec.message()));
    return false;
  }

  // The maker's base URL, then "release/", kReleaseBase, the program name, an underscore and the
  // archive name.
  const std::string url = fmt::format("{}release/{}{}_{}", gf_makerBaseUrl(), kReleaseBase, g_programName, kArchiveName);
  bool extracted = false;
  CurlHandle handle = gf_newTransferHandle();
  // Capped at kMaxArchiveBytes. A failure is shown to the user, and no extraction is tried.
  if (!gf_downloadFile(handle.get(), url, zip, true, kMaxArchiveBytes)) {
    gf_showUserMessage(fmt::format("Downloading program installer file version {} failed", w), true);
  } else {
    gf_log(fmt::format("Downloaded {} => {}", url, gf_escapedPath(zip)));
    extracted = lf_extractInstaller(zip, installer);
  }
  fs::remove(zip, ec);
  if (ec) gf_logWarning(fmt::format("Warning: could not remove downloaded zip: {}", ec.message()));

  if (!extracted || !fs::is_regular_file(installer, ec)) {
    gf_logWarning(fmt::format("{} does not exists?", gf_escapedPath(installer)));
    return false;
  }

  const std::optional<VersionData> v = lf_readInstallerProductVersion(installer);
  // A missing or differing version deletes the installer, so new_version stays empty.
  if (!v || *v != w) {
    if (!v) {
      gf_logWarning("Downloaded installer has no readable ProductVersion");
    } else {
      gf_logWarning(fmt::format("Downloaded installer ProductVersion {} does not match web version {}", *v, w));
    }
    fs::remove(installer, ec);
    return false;
  }
  gf_log(fmt::format("Downloaded installer ProductVersion {} verified", *v));
  return lf_moveInstaller(installer, newVersion);
}

// Like the shell's "open" of a file: shows the folder that holds it, when the file is there.
bool lf_shellOpenFolderOf(const fs::path& file, const ProgramUpdateSetup& setup) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  const fs::path folder = file.parent_path();
  return setup.openFolder ? setup.openFolder(folder) : os::shellOpen(folder);
}

// Where system-wide programs live here, standing in for Program Files and Program Files (x86).
std::vector<fs::path> lf_platformProgramFilesFolders() { return {"/opt", "/usr"}; }

// A whole-component prefix: "/opt" holds "/opt/jorv" but not "/optional".
bool lf_isInside(const fs::path& folderPath, const fs::path& parentPath) {
  // The comparison is lexical only: symlinks are not resolved against the disk, and
  // lexically_normal just drops "." and folds "a/.." pairs.
  const fs::path folder = folderPath.lexically_normal();
  const fs::path parent = parentPath.lexically_normal();
  auto f = folder.begin();
  for (const auto& part : parent) {
    if (part.empty()) continue;  // the trailing "" of "/opt/"
    if (f == folder.end() || *f != part) return false;
    ++f;
  }
  return true;
}

bool lf_folderIsWritable(const fs::path& folder) {
  const fs::path probe = folder / ".write_test.tmp";
  // Made afresh: a link planted under the probe's name is replaced, not truncated through.
  const bool wrote = os::writeFreshFile(probe, "x") == 0;
  std::error_code ec;
  // The probe is removed whatever the write did; the answer is only whether the write succeeded.
  fs::remove(probe, ec);
  return wrote;
}

}  // namespace

// Scans the raw bytes for the resource key rather than parsing the executable's headers; the first
// match whose block passes lf_fixedFileInfoVersion wins.
std::optional<VersionData> gf_readExecutableProductVersion(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    gf_logWarning(fmt::format("Could not read ProductVersion size from '{}': error {}", gf_escapedPath(file), errno));
    return std::nullopt;
  }
  // Scanned in pieces: an installer can be large, and its resources sit anywhere in it.
  const std::string key = lf_versionInfoKey();
  constexpr std::size_t kPiece = 1 << 20;
  const std::size_t keep = kVersionInfoNeed + 8;  // a block cut at a piece's end is seen whole next time
  std::string window;
  std::vector<char> piece(kPiece);
  bool atEnd = false;
  while (!atEnd) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      gf_logWarning(fmt::format("Could not read ProductVersion from '{}': error {}", gf_escapedPath(file), errno));
      return std::nullopt;
    }
    // A short last read sets eof; its bytes are still appended and searched before the loop ends.
    atEnd = in.eof() || got == 0;
    window.append(piece.data(), got);
    std::size_t searchFrom = 0;
    for (;;) {
      const std::size_t at = window.find(key, searchFrom);
      if (at == std::string::npos) break;
      // The next search starts one byte on, so a false match cannot hide a real one behind it.
      searchFrom = at + 1;
      // A key fewer than 6 bytes into the window leaves no room for wLength, wValueLength and
      // wType before it.
      if (at < kVersionInfoKeyOffset) continue;  // no room for the block's head: not a resource
      const std::size_t block = at - kVersionInfoKeyOffset;
      // An incomplete block ends this pass; the trim below keeps it, and the next piece completes
      // it.
      if (window.size() - block < kVersionInfoNeed) break;  // finish it with the next piece
      if (auto version = lf_fixedFileInfoVersion(window.data() + block)) return version;
    }
    // keep is 92 + 8 = 100 bytes, more than the 92 a block needs, so any block begun in the
    // window's last 92 bytes survives this trim.
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  // Reached at end of file when no match carried a valid fixed block.
  gf_logWarning(fmt::format("Invalid ProductVersion data in '{}'", gf_escapedPath(file)));
  return std::nullopt;
}

std::string gf_installerRightsMessage(const fs::path& folder, const std::vector<fs::path>& programFilesFolders,
                                      bool elevated) {
  // programFilesFolders replaces the platform list when it is not empty.
  const std::vector<fs::path> roots = programFilesFolders.empty() ? lf_platformProgramFilesFolders() : programFilesFolders;
  bool inProgramFiles = false;
  for (const auto& root : roots) {
    inProgramFiles = inProgramFiles || lf_isInside(folder, root);
  }
  // The Administrator advice is given only for a folder under one of the roots that cannot be
  // written while not elevated. Because of the order of the checks, the probe file is written only
  // in folders under a root.
  if (inProgramFiles && !lf_folderIsWritable(folder) && !elevated) {
    return "A new version is available. Run the installer as Administrator";
  }
  return "A new version is available.\nThe installer can be executed normally (no Administrator rights required).";
}

bool gf_updateProgram(const VersionData& w, const ProgramUpdateSetup& setup) {
  std::error_code ec;
  // An empty setup.programFolder means the current directory; failing to get it ends the update
  // like a failed download.
  const fs::path programFolder = setup.programFolder.empty() ? fs::current_path(ec) : setup.programFolder;
  if (ec || !lf_downloadInstaller(w, programFolder)) {
    throw jrv::UserRelatedException(kProgramUpdateErrorCode, kProgramUpdateFailedText);
  }
  const fs::path newVersion = programFolder / kNewVersionFolder;

  const std::string notesUrl = fmt::format("{}docs/{}", gf_makerBaseUrl(), kReleaseNotesName);
  const fs::path notes = newVersion / kReleaseNotesName;
  CurlHandle handle = gf_newTransferHandle();
  // The release notes are optional, so a failed download is only logged.
  if (!gf_downloadFile(handle.get(), notesUrl, notes, true, kMaxReleaseNotesBytes)) {
    gf_logWarning(fmt::format("could not download {} to {}", notesUrl, gf_escapedPath(notes)));
  }

  // The rights check uses the absolute folder when it can be found, and otherwise the folder as
  // given.
  const fs::path absoluteFolder = fs::absolute(programFolder, ec);
  const std::string rights = gf_installerRightsMessage(ec ? programFolder : absoluteFolder,
                                                       setup.programFilesFolders, setup.elevated);
  const std::string readMe = fmt::format("Deze installer installeert {} {}.\n\n{}", g_programName, w, rights);
  gf_log(readMe);
  if (!gf_writeStringToFile(readMe, newVersion / "README.txt", true)) {
    gf_logWarning(fmt::format("Could not write {}", gf_escapedPath(newVersion / "README.txt")));
  }

  bool opened = false;
  // ec here comes from fs::absolute, and without an absolute folder the explorer is not opened.
  if (ec) {
    gf_logWarning(fmt::format("Could not determine current folder: {}", ec.message()));
  } else if (lf_shellOpenFolderOf(absoluteFolder / kNewVersionFolder / kInstallerName, setup)) {
    opened = true;
  } else if (setup.messageBox) {
    setup.messageBox("Could not open File Explorer at new version", g_programName);
  }
  // Every path that did not open the folder, the messageBox one included, also shows the manual
  // hint.
  if (!opened) {
    gf_showUserMessage("Opening file explorer at the new version failed? Try manually via the Tavorine website.",
                       true);
  }
  // Every path that returns gives false; the program is asked to stop with StopReason::NewVersion
  // instead.
  gf_requestStop(StopReason::NewVersion, 0);
  return false;
}
