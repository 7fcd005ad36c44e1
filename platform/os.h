#pragma once
// Kernel and shell services that the program would take from Windows.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace os {

// Single instance per user: returns a handle (>= 0) that is held until the process ends,
// or -1 when another process already holds the same name.
int createNamedMutex(std::string_view name);

// The process's command line, the program path first. Set once by main().
void setCommandLine(int argc, char** argv);
const std::vector<std::string>& commandLineArgs();

enum class KnownFolder { RoamingAppData, LocalAppData };
// Resolved on every call (never cached in a static), so tests can point the overrides elsewhere.
std::filesystem::path knownFolderPath(KnownFolder folder);

// Replaces target with source so that a crash leaves either the old or the new file whole:
// the source's data is synced before the rename, the folder after it. Returns false and sets
// error on failure: a failed sync of the source leaves both files as they were; a failed sync
// of the folder leaves the new file in place but unconfirmed.
bool durableReplace(const std::filesystem::path& source, const std::filesystem::path& target,
                    std::error_code& error);
// A file made afresh for writing under a fixed name (a temporary): whatever holds the name, a
// left-over or a link planted to a file elsewhere, is removed first and the file is created
// exclusively, so a link is replaced, never written through. Owner-only from its first moment
// when asked. The descriptor, or -1 with errno set (a folder in the way).
int createFreshFile(const std::filesystem::path& path, bool ownerOnly = false);
// Such a file as a stdio stream opened with mode ("wb", "w"); null with errno set.
std::FILE* createFreshStream(const std::filesystem::path& path, const char* mode);
// The bytes into such a file, closed; 0, or the errno of what failed (the file then goes).
int writeFreshFile(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false);
// Syncs a file's data, or a folder's entries, to the disk; false and error set on failure.
bool syncToDisk(const std::filesystem::path& path, std::error_code& error);
// Tests: stands in for fsync(2) (null: the real one).
using FsyncFunction = int (*)(int fd);
void setFsyncForTest(FsyncFunction function);

// A file from outside read whole only when it is a regular file of at most maxBytes: a named
// pipe or device is never waited on (opened without blocking, then examined), and a huge file
// is refused after maxBytes + 1 bytes, whatever its size said before.
enum class SmallFileOutcome { read, notFound, notRegular, tooLarge, failed };
struct SmallFile {
  SmallFileOutcome outcome = SmallFileOutcome::failed;
  std::string bytes;
  int error = 0;  // errno of a failed open or read
};
SmallFile readSmallRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// A file that the program writes as it goes (the log), created when missing, truncated or
// appended to. Opened without blocking too, so a named pipe or socket in its place is refused
// (notWritable) rather than waited on; a device such as /dev/null is taken. fd is blocking again.
struct WritableFile {
  int fd = -1;
  int error = 0;  // errno of a failed open
  bool notWritable = false;  // neither a regular file nor a device
};
WritableFile openWritableFile(const std::filesystem::path& path, bool append);

// Opens a folder or document with the desktop's handler; false when none could be started.
bool shellOpen(const std::filesystem::path& path);

// Timer resolution: the scheduler's is fine here.
inline void timeBeginPeriod(unsigned) {}
inline void timeEndPeriod(unsigned) {}

// The system's text for an errno value.
std::string errorText(int errnoValue);

// GetCurrentProcessId: part of the unique temporary names of files written by several callers.
std::uint32_t currentProcessId();

// Hands the heap's free pages back to the system: after a burst of allocations is freed, the
// allocator keeps them for the process otherwise (HeapCompact's part).
void releaseFreeHeap();

// Runs a release of the heap's free pages on a thread of its own, so that the caller never waits
// for it: a release walks every free chunk, some 0.1 ms each on a busy machine. Each arena stays
// locked while it is walked, so an allocation there beyond the thread's cache still waits for
// that part. Requests made while one runs come to one more release after it.
class HeapReleaser {
 public:
  explicit HeapReleaser(std::function<void()> release = releaseFreeHeap);
  ~HeapReleaser();
  HeapReleaser(const HeapReleaser&) = delete;
  HeapReleaser& operator=(const HeapReleaser&) = delete;

  // Any thread; returns at once. The thread starts with the first request.
  void request();
  // Waits for a release under way, drops a waiting one and ends the thread; a later request
  // starts it again.
  void stop();

 private:
  void run();

  std::function<void()> m_release;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_pending = false;
  bool m_stopping = false;
  std::thread m_thread;
};

// The program's releaser: asked by the engine once a flood's room is given back, stopped at the end.
void requestFreeHeapRelease();
void stopFreeHeapReleases();

}  // namespace os
