// File-system services on POSIX systems. Paths reach the system as the UTF-8
// bytes of the text, with escaped bytes restored, so a file name that is not
// valid UTF-8 still names the same file.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>  // renameat2
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "system/system_file.h"
#include "system/temporary_name.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// Symbolic links followed before a path counts as a loop, as the kernel does.
constexpr int kLargestLinkChain = 40;

// Errors that say the path leads nowhere.
bool IsMissingPath(int error) { return error == ENOENT || error == ENOTDIR; }

// ENAMETOOLONG stands for both of the system's limits; the length of the
// whole path tells them apart.
bool IsBeyondPathLimit(const std::string& name) { return name.size() >= PATH_MAX; }

WriteProblem WriteProblemOf(int error, const std::string& name = {}) {
  if (IsMissingPath(error)) return WriteProblem::noSuchFolder;
  switch (error) {
    case ENAMETOOLONG:
      return IsBeyondPathLimit(name) ? WriteProblem::pathTooLong : WriteProblem::nameTooLong;
    case ELOOP:
      return WriteProblem::linkLoop;
    case EACCES:
    case EPERM:
    case EROFS:
      return WriteProblem::noPermission;
    case EWOULDBLOCK:
      return WriteProblem::inUse;
    case EISDIR:
    case ENXIO:  // a FIFO without a reader, a device without its driver
      return WriteProblem::notAFile;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return WriteProblem::diskFull;
    default:
      return WriteProblem::failed;
  }
}

WriteProblem KindProblem(mode_t mode) {
  if (S_ISREG(mode)) return WriteProblem::none;
  return S_ISSOCK(mode) ? WriteProblem::socket : WriteProblem::notAFile;
}

// A file system without locks (NFS without its lock service, some FUSE
// file systems) cannot tell us about other holders; the file is used
// without the lock rather than not at all.
bool CannotLock(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL; }

bool TryLock(int descriptor, int how) { return flock(descriptor, how | LOCK_NB) == 0 || CannotLock(errno); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link in a shared folder (sticky and world-writable, as /tmp)
// that belongs to neither this user nor the folder's owner may have been
// left there by anyone, to make us replace a file of ours that it names.
// The kernel refuses to follow such a link where fs.protected_symlinks is
// set; as huestrip follows an output's links itself, it keeps the same rule
// whatever that setting.
bool IsOthersLinkInSharedFolder(const std::string& link, const struct stat& linkStatus) {
  if (linkStatus.st_uid == geteuid()) return false;
  const std::string folder = FolderOf(link);
  struct stat folderStatus {};
  if (stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0) return false;
  const bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
  return shared && linkStatus.st_uid != folderStatus.st_uid;
}

struct FollowedPath {
  std::string path;
  WriteProblem problem = WriteProblem::none;
};

// The path that a chain of symbolic links ends at, so that the new file
// replaces their target and the links stay. Gives the path itself when it is
// no link or names nothing yet, or why there is no answer.
FollowedPath FollowLinks(std::string path) {
  for (int hop = 0; hop <= kLargestLinkChain; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return {path};  // a new file; a missing folder shows at creation
      return {{}, WriteProblemOf(errno, path)};
    }
    if (!S_ISLNK(status.st_mode)) return {path};
    if (IsOthersLinkInSharedFolder(path, status)) return {{}, WriteProblem::othersLink};
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return {{}, WriteProblemOf(errno, path)};
    target.resize(static_cast<std::size_t>(length));
    path = !target.empty() && target.front() == '/' ? target : FolderOf(path) + target;
  }
  return {{}, WriteProblem::linkLoop};
}

// One file being written. The temporary is made, renamed and removed
// relative to its folder, so that its path may pass PATH_MAX when the
// file's own does not; its name sits in a fixed array, so that a signal
// handler can remove it without allocating.
struct Replacement {
  volatile sig_atomic_t active = 0;
  int folderDescriptor = -1;
  char temporary[NAME_MAX + 1] = {};  // the name in the folder
  std::string folder;  // the target's folder, "" or ending in '/'
  int descriptor = -1;  // the temporary file
  int holdDescriptor = -1;  // the old file, locked until the new one is in place
  bool finished = false;  // on the disk, closed but for the descriptor that keeps it locked
  // In the old file's place: exchanged (the old file under the temporary's
  // name until it is settled), moved (there was no old file) or replaced
  // (the old file is gone, where the file system cannot exchange).
  enum class Placed { no, exchanged, moved, replaced } placed = Placed::no;
  std::string target;
};

constexpr std::size_t kMostOpenReplacements = 64;
Replacement replacements[kMostOpenReplacements];

// While the files of a set take their places, a signal that ends the
// program would leave some new and some old; it waits until the last is in
// place. The calling thread blocks the signals, and a handler that runs on
// another thread meanwhile notes its signal for that thread to act on.
std::atomic<int> placing{0};
std::atomic<int> deferredSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and SIGQUIT end the program
// between two writes; what it leaves must be the old files, not our
// temporaries. Only unlinkat() and the re-raise run
// here, both async-signal-safe.
void RemoveTemporariesAndStop(int signal) {
  if (placing.load() != 0) {
    deferredSignal.store(signal);
    // The set may have been placed in between; then it is ours to act.
    if (placing.load() != 0) return;
  }
  for (Replacement& replacement : replacements)
    if (replacement.active && replacement.placed == Replacement::Placed::no)
      unlinkat(replacement.folderDescriptor, replacement.temporary, 0);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// The signals held while a set is placed: every one that comes from outside
// and ends the program by default or through a handler, but none that a
// fault of this thread raises, which cannot wait.
sigset_t HeldSignals() {
  sigset_t held;
  sigfillset(&held);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
  return held;
}

int placedFiles = 0;
sigset_t maskBeforePlacing;

void FilePlaced() {
  if (placedFiles++ != 0) return;
  const sigset_t held = HeldSignals();
  pthread_sigmask(SIG_BLOCK, &held, &maskBeforePlacing);
  placing.store(1);
}

// The last placed file settled: what came meanwhile is acted on now, a
// noted signal first, then those the mask held.
void FileSettled() {
  if (placedFiles == 0 || --placedFiles != 0) return;
  placing.store(0);
  if (const int signal = deferredSignal.exchange(0); signal != 0) RemoveTemporariesAndStop(signal);
  pthread_sigmask(SIG_SETMASK, &maskBeforePlacing, nullptr);
}

// Installed with the first temporary file, and only where nobody else
// handles the signal.
void RemoveTemporariesOnInterrupt() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

bool IsOurs(const std::string& folder, const std::string& temporary) {
  for (const Replacement& replacement : replacements)
    if (replacement.active && replacement.folder == folder && temporary == replacement.temporary) return true;
  return false;
}

// A file this process is writing already is in use until it is closed.
bool BeingWritten(const std::string& target) {
  for (const Replacement& replacement : replacements)
    if (replacement.active && replacement.target == target) return true;
  return false;
}

SystemFile FromSlot(std::size_t slot) { return static_cast<SystemFile>(slot) + 1; }
Replacement* SlotOf(SystemFile file) {
  if (file < 1 || file > static_cast<SystemFile>(kMostOpenReplacements)) return nullptr;
  Replacement& replacement = replacements[file - 1];
  return replacement.active ? &replacement : nullptr;
}

// The temporaries found in a folder, kept while nobody else changes the
// folder: an export of thousands of pictures into one folder would otherwise
// list it again for every file it writes. The folder's change time tells
// whether another process has been at work there since our own last change.
struct TemporariesSeen {
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::vector<std::string> names;  // those that MayBeTemporary
};

TemporariesSeen temporariesSeen;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::optional<struct stat> FolderStatus(const std::string& folder) {
  struct stat status {};
  if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0) return std::nullopt;
  return status;
}

enum class OwnChange { other, temporaryMade, temporaryGone };

// After a change of our own in the folder, what we know of it still holds;
// a temporary of ours is listed while it is there, since a second writer of
// the same file in this process must find it.
void NoteOwnChange(const std::string& folder, OwnChange change = OwnChange::other,
                   const std::string& temporaryPath = {}) {
  TemporariesSeen& seen = temporariesSeen;
  if (seen.folder != folder) return;
  const std::string name = temporaryPath.substr(temporaryPath.rfind('/') + 1);
  if (change == OwnChange::temporaryMade) seen.names.push_back(name);
  if (change == OwnChange::temporaryGone) std::erase(seen.names, name);
  const std::optional<struct stat> status = FolderStatus(folder);
  if (status) seen.changed = status->st_mtim;
  else seen.folder.clear();
}

// The names of temporaries in the folder, listed again only when someone
// else changed it since we last looked.
std::vector<std::string>& TemporariesIn(const std::string& folder) {
  const std::optional<struct stat> status = FolderStatus(folder);
  TemporariesSeen& seen = temporariesSeen;
  if (status && seen.folder == folder && seen.device == status->st_dev && seen.inode == status->st_ino &&
      SameTime(seen.changed, status->st_mtim)) {
    return seen.names;
  }
  seen = {};
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return seen.names;
  while (const dirent* entry = readdir(directory)) {
    const std::string found = entry->d_name;
    if (MayBeTemporary(found)) seen.names.push_back(found);
  }
  closedir(directory);
  if (status) {
    seen.folder = folder;
    seen.device = status->st_dev;
    seen.inode = status->st_ino;
    seen.changed = status->st_mtim;
  }
  return seen.names;
}

// A temporary younger than this is left alone even when nobody holds it
// locked: its writer may have made it an instant ago and not yet locked it.
constexpr time_t kYoungestLeftover = 120;

enum class TemporaryState { gone, leftover, young, locked };

// Whether a temporary found in the folder is a killed run's leftover, which
// may go, another run's file being written (locked), or too young to tell.
TemporaryState StateOfTemporary(int folder, const std::string& name, bool removeLeftover) {
  // A temporary has the permission bits of the file it replaces, which may
  // allow writing only.
  constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  int descriptor = openat(folder, name.c_str(), O_RDONLY | kFlags);
  if (descriptor < 0 && errno == EACCES) descriptor = openat(folder, name.c_str(), O_WRONLY | kFlags);
  if (descriptor < 0) return errno == ENOENT ? TemporaryState::gone : TemporaryState::young;
  TemporaryState state = TemporaryState::young;
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      state = TemporaryState::locked;
    } else if (time(nullptr) - status.st_mtim.tv_sec >= kYoungestLeftover) {
      state = TemporaryState::leftover;
      if (removeLeftover && unlinkat(folder, name.c_str(), 0) == 0) state = TemporaryState::gone;
    }
  }
  close(descriptor);
  return state;
}

// Temporaries of this file that a killed run left behind go; those of runs
// still writing stay, and this run writes beside them.
void RemoveLeftTemporaries(int folderDescriptor, const std::string& folder, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name);
  std::vector<std::string>& names = TemporariesIn(folder);
  bool removed = false;
  for (auto found = names.begin(); found != names.end();) {
    const bool gone = IsTemporaryOf(*found, prefix) &&
                      StateOfTemporary(folderDescriptor, *found, true) == TemporaryState::gone;
    removed |= gone;
    found = gone ? names.erase(found) : found + 1;
  }
  if (removed) NoteOwnChange(folder);
}

bool IsOurs(const std::string& folder, const std::string& temporary);

// Whether another run is writing this file now: a temporary of it, not one
// of this process, that its writer holds. The folder is listed afresh, as
// its change time may not have moved since a temporary made an instant ago.
bool AnotherRunWrites(int folderDescriptor, const std::string& folder, const std::string& name) {
  const std::string prefix = TemporaryPrefix(name);
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return false;
  bool writing = false;
  while (const dirent* entry = readdir(directory)) {
    const std::string found = entry->d_name;
    if (!writing && IsTemporaryOf(found, prefix) && !IsOurs(folder, found))
      writing = StateOfTemporary(folderDescriptor, found, false) == TemporaryState::locked;
  }
  closedir(directory);
  return writing;
}

// The old file, held locked until the new one takes its place.
struct OldFile {
  int descriptor = -1;  // -1: there is no old file, or it is refused
  struct stat status {};
  WriteProblem problem = WriteProblem::none;  // why it is refused
};

// How long a run waits for another run of huestrip that writes the same
// file, and how often it looks again.
constexpr int kLongestWaitMilliseconds = 60 * 1000;
constexpr int kWaitStepMilliseconds = 2;
constexpr int kLongestHandOverMilliseconds = 200;

enum class Held { yes, no, replaced };

bool NamesTheFile(const std::string& path, int descriptor) {
  struct stat held {};
  struct stat named {};
  return fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Locks the old file. Another run of huestrip that holds it is writing the
// same file, with its temporary locked beside it: that run is waited for
// until its new file has taken the path, which is then the old file
// (`replaced`). Anyone else's lock makes the file in use.
Held LockOldFile(int descriptor, const std::string& path, int folderDescriptor) {
  int unexplained = 0;
  for (int waited = 0; !TryLock(descriptor, LOCK_EX); waited += kWaitStepMilliseconds) {
    if (errno != EWOULDBLOCK || waited >= kLongestWaitMilliseconds) return Held::no;
    // In this order: the other run's temporary goes in the same instant as
    // its new file takes the path.
    if (!AnotherRunWrites(folderDescriptor, FolderOf(path), NameOf(path))) {
      if (!NamesTheFile(path, descriptor)) return Held::replaced;
      // A run that has just put its new file here holds it until it lets
      // go of its temporary's lock, an instant later.
      unexplained += kWaitStepMilliseconds;
      if (unexplained > kLongestHandOverMilliseconds) return Held::no;
    }
    const timespec step{0, kWaitStepMilliseconds * 1000000L};
    nanosleep(&step, nullptr);
  }
  return NamesTheFile(path, descriptor) ? Held::yes : Held::replaced;
}

// Whether this process may remove and replace other users' files in a
// sticky folder: root, or anyone given CAP_FOWNER.
bool MayReplaceOthersFiles() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// In a sticky folder only a file's owner, the folder's owner and the
// privileged may rename over it; anyone else's rename fails when the other
// files of the set may already be in place, so it is found here, first.
bool IsOthersFileInStickyFolder(const struct stat& file, int folderDescriptor) {
  if (file.st_uid == geteuid()) return false;
  struct stat folder {};
  if (fstat(folderDescriptor, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
  return folder.st_uid != geteuid() && !MayReplaceOthersFiles();
}

// Opens the old file without blocking (a FIFO would wait for a reader) and
// without emptying it, checks that it is a regular file and locks it.
// `looked` is what stat() found at the path.
OldFile HoldOldFile(const std::string& path, const struct stat& looked, int folderDescriptor) {
  for (;;) {
    OldFile old;
    int descriptor = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0 && errno == EACCES) descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
      if (errno == ENOENT) return old;
      old.problem = errno == ENXIO ? KindProblem(looked.st_mode) : WriteProblemOf(errno, path);
      if (old.problem == WriteProblem::none) old.problem = WriteProblem::notAFile;
      return old;
    }
    if (fstat(descriptor, &old.status) != 0) old.problem = WriteProblemOf(errno, path);
    else old.problem = KindProblem(old.status.st_mode);
    if (old.problem == WriteProblem::none && IsOthersFileInStickyFolder(old.status, folderDescriptor))
      old.problem = WriteProblem::othersFile;
    Held held = Held::yes;
    if (old.problem == WriteProblem::none) {
      held = LockOldFile(descriptor, path, folderDescriptor);
      if (held == Held::no) old.problem = WriteProblemOf(EWOULDBLOCK, path);
    }
    if (held == Held::replaced) {
      close(descriptor);
      continue;  // the other run's new file is the old one now
    }
    if (old.problem != WriteProblem::none) close(descriptor);
    else old.descriptor = descriptor;
    return old;
  }
}

// Makes the temporary file, locked from the first moment it is seen, so that
// another run's clean-up leaves it alone until it has taken the old file's
// place.
int MakeTemporary(Replacement& replacement, const std::string& name) {
  static std::uint64_t state = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                               static_cast<std::uint64_t>(time(nullptr));
  // The prefix keeps to 211 bytes however long the name, so the temporary's
  // name fits any folder that holds names of NAME_MAX bytes.
  const std::string prefix = TemporaryPrefix(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = TemporaryName(prefix, state);
    std::memcpy(replacement.temporary, temporary.c_str(), temporary.size() + 1);
    replacement.active = 1;
    const int descriptor = openat(replacement.folderDescriptor, temporary.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      TryLock(descriptor, LOCK_EX);
      return descriptor;
    }
    replacement.active = 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}


void EndReplacement(Replacement& replacement, bool removeTemporary) {
  if (replacement.descriptor >= 0) close(replacement.descriptor);
  if (removeTemporary) unlinkat(replacement.folderDescriptor, replacement.temporary, 0);
  replacement.active = 0;
  // The temporary's removal, or its rename over the old file, was ours.
  if (!replacement.target.empty())
    NoteOwnChange(replacement.folder, OwnChange::temporaryGone, replacement.temporary);
  // The old file's lock goes last: until the new file is in place, another
  // writer that opens the old one must find it held.
  if (replacement.holdDescriptor >= 0) close(replacement.holdDescriptor);
  if (replacement.folderDescriptor >= 0) close(replacement.folderDescriptor);
  replacement.descriptor = -1;
  replacement.holdDescriptor = -1;
  replacement.folderDescriptor = -1;
  replacement.target.clear();
  replacement.folder.clear();
  replacement.finished = false;
}

// The rename itself is on the disk only once its folder is. The folder's
// own descriptor may be one that only names it.
void SyncFolder(int folderDescriptor) {
  const int descriptor = openat(folderDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}


}  // namespace

SystemFileCreation CreateSystemFile(const Text& path) {
  RemoveTemporariesOnInterrupt();
  const std::string given = FileSystemBytes(path);
  const FollowedPath followed = FollowLinks(given);
  if (followed.problem != WriteProblem::none) return {0, followed.problem};
  const std::string* target = &followed.path;
  struct stat status {};
  // A look that cannot block: a FIFO, a socket or a device is refused here.
  if (stat(target->c_str(), &status) == 0 && KindProblem(status.st_mode) != WriteProblem::none)
    return {0, KindProblem(status.st_mode)};
  if (target->empty() || target->back() == '/')
    return {0, target->empty() ? WriteProblem::noSuchFolder : WriteProblem::notAFile};
  std::size_t slot = 0;
  while (slot < kMostOpenReplacements && replacements[slot].active) ++slot;
  if (slot == kMostOpenReplacements) return {0, WriteProblem::failed};
  if (BeingWritten(*target)) return {0, WriteProblem::inUse};
  const std::string folder = FolderOf(*target);
  const std::string name = NameOf(*target);
  // Searching the folder is all it takes to make a file in it; a folder that
  // may be written but not read still takes the new files.
  const int folderDescriptor = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderDescriptor < 0) return {0, WriteProblemOf(errno, *target)};
  RemoveLeftTemporaries(folderDescriptor, folder, name);
  // The temporary comes first, so that whenever this run holds the old file,
  // its locked temporary tells another run that it is huestrip writing.
  Replacement& replacement = replacements[slot];
  replacement.folderDescriptor = folderDescriptor;
  replacement.folder = folder;
  const int descriptor = MakeTemporary(replacement, name);
  if (descriptor < 0) {
    const WriteProblem problem = WriteProblemOf(errno, *target);
    EndReplacement(replacement, false);
    return {0, problem};
  }
  NoteOwnChange(folder, OwnChange::temporaryMade, replacement.temporary);
  replacement.descriptor = descriptor;
  replacement.target = *target;
  const OldFile old = HoldOldFile(*target, status, folderDescriptor);
  if (old.problem != WriteProblem::none) {
    EndReplacement(replacement, true);
    return {0, old.problem};
  }
  replacement.holdDescriptor = old.descriptor;
  if (old.descriptor >= 0) {
    // The new file gets the old one's permission bits; only root may give it
    // the old owner, elsewhere it is ours anyway.
    (void)!fchown(descriptor, old.status.st_uid, old.status.st_gid);
    fchmod(descriptor, old.status.st_mode & 07777);
  }
  return {FromSlot(slot), WriteProblem::none};
}

SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count) {
  SystemWrite result;
  const Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) {
    result.problem = WriteProblem::failed;
    return result;
  }
  const int descriptor = replacement->descriptor;
  // write() may accept less than asked; what it leaves is offered again, and
  // only an error or a write that makes no progress ends the piece early.
  while (result.written < count) {
    const ssize_t done = write(descriptor, bytes + result.written, static_cast<std::size_t>(count - result.written));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      result.problem = done < 0 ? WriteProblemOf(errno) : WriteProblem::failed;
      return result;
    }
    result.written += done;
  }
  return result;
}


WriteProblem FinishSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return WriteProblem::failed;
  if (replacement->finished) return WriteProblem::none;
  // The bytes must be on the disk, not only in the page cache, before the
  // new file takes the old one's place: a full or failing disk may only tell
  // us here.
  const bool synced = fsync(replacement->descriptor) == 0 || errno == EINVAL || errno == EROFS;
  const int syncError = errno;
  // The close must be checked (a network file system may report a lost
  // write only there), but the temporary stays locked through a second
  // descriptor until it has been renamed: unlocked, another run's clean-up
  // would take it for a killed run's leftover.
  const int lockKeeper = dup(replacement->descriptor);
  const bool closed = close(replacement->descriptor) == 0;
  const int closeError = errno;
  replacement->descriptor = lockKeeper;
  if (!synced || !closed) return WriteProblemOf(synced ? closeError : syncError);
  replacement->finished = true;
  return WriteProblem::none;
}

namespace {

// Whether the file system has no exchange of two names (or the kernel no
// renameat2), so that a plain rename has to do.
bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Whether the folder's entry `name` is the file open at `descriptor`.
bool EntryIsFile(int folder, const char* name, int descriptor) {
  struct stat entry {};
  struct stat file {};
  return fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && fstat(descriptor, &file) == 0 &&
         entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
}

}  // namespace

WriteProblem PlaceSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr || replacement->placed != Replacement::Placed::no) return WriteProblem::failed;
  if (const WriteProblem problem = FinishSystemFile(file); problem != WriteProblem::none) {
    EndReplacement(*replacement, true);
    return problem;
  }
  const int folder = replacement->folderDescriptor;
  const std::string name = NameOf(replacement->target);
  FilePlaced();
  // The old file is exchanged with the new one in one step, so that it can
  // be put back until the set is in place.
  Replacement::Placed placed = Replacement::Placed::moved;
  int renamed = -1;
  if (replacement->holdDescriptor >= 0) {
    placed = Replacement::Placed::exchanged;
    renamed = renameat2(folder, replacement->temporary, folder, name.c_str(), RENAME_EXCHANGE);
    if (renamed != 0 && CannotExchange(errno)) placed = Replacement::Placed::replaced;
  }
  if (placed != Replacement::Placed::exchanged) renamed = renameat(folder, replacement->temporary, folder, name.c_str());
  if (renamed != 0) {
    const WriteProblem problem = WriteProblemOf(errno, replacement->target);
    EndReplacement(*replacement, true);
    FileSettled();
    return problem;
  }
  replacement->placed = placed;
  return WriteProblem::none;
}

bool PutBackSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr || replacement->placed == Replacement::Placed::no) return false;
  const int folder = replacement->folderDescriptor;
  const std::string name = NameOf(replacement->target);
  bool back = false;
  switch (replacement->placed) {
    case Replacement::Placed::exchanged:
      // The new file goes back under the temporary's name, which goes as
      // the old one would have.
      back = renameat2(folder, replacement->temporary, folder, name.c_str(), RENAME_EXCHANGE) == 0;
      break;
    case Replacement::Placed::moved:
      // There was no file: the new one goes, unless someone else's stands
      // there by now.
      back = EntryIsFile(folder, name.c_str(), replacement->descriptor) && unlinkat(folder, name.c_str(), 0) == 0;
      break;
    case Replacement::Placed::replaced:
    case Replacement::Placed::no: break;
  }
  SettleSystemFile(file);
  return back;
}

void SettleSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return;
  const bool wasPlaced = replacement->placed != Replacement::Placed::no;
  // Exchanged, the temporary's name holds the old file now.
  const bool oldFileAside = replacement->placed == Replacement::Placed::exchanged;
  if (wasPlaced) SyncFolder(replacement->folderDescriptor);
  replacement->placed = Replacement::Placed::no;
  EndReplacement(*replacement, oldFileAside || !wasPlaced);
  if (wasPlaced) FileSettled();
}

WriteProblem CloseSystemFile(SystemFile file) {
  const WriteProblem problem = PlaceSystemFile(file);
  if (problem == WriteProblem::none) SettleSystemFile(file);
  return problem;
}

void DiscardSystemFile(SystemFile file) {
  if (Replacement* replacement = SlotOf(file)) {
    // A placed file stays in place.
    if (replacement->placed != Replacement::Placed::no) SettleSystemFile(file);
    else EndReplacement(*replacement, true);
  }
}

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  struct stat status {};
  if (stat(FileSystemBytes(path).c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// POSIX names have no short form.
std::optional<Text> ShortFolderPathOf(const Text&) { return std::nullopt; }

}  // namespace huestrip
