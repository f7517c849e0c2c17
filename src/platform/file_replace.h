#pragma once
// Writing a file under a temporary name next to it and putting it in place in one step, so
// that an interrupted or failed write never leaves a half file under the real name and never
// loses the previous content.
//
//   std::string temporary = CreateTemporarySibling(target, &error);   // "" on failure
//   ... write the temporary file completely and close it ...
//   error = PutFileInPlace(temporary, target, replaceExisting);       // 0 or errno
//   (on any failure: RemoveFile(temporary); the target is as it was)
//
// Durability: a file that replaces another is forced to the disk before the rename, so that
// after a crash or power loss the name holds the earlier file or the new one whole, never an
// empty one. A new file is renamed at once (forcing gigabytes to the disk takes seconds, and no
// earlier file is at stake): after a crash its name may hold less than was written, as with
// any file just written. Writers of small files whose loss would cost a setting force new
// files too (syncNewFile).
//
// TemporarySibling holds such a file and removes it when it goes, unless it was put in place:
// writers own one, so that whatever ends a write early (a failure, an exception, a stop)
// leaves nothing behind.
//
// What a run that never ended (killed, or the machine went down) left under a target's
// temporary names is removed by the next run that writes that target: CreateTemporarySibling,
// through which every writer makes its temporary file, first removes the target's temporary
// siblings last changed before this run began (RunStart) that no run holds, so that no writer
// keeps cleanup of its own. A run holds each temporary file it makes by an advisory lock (flock)
// from its making until it is put in place or removed; the cleanup removes only a file whose
// lock it gets without waiting, so that a file of another run at work stays also where file
// times are coarse or come from another clock (a network share, FAT's two seconds, a clock step).
// A temporary name of a temporary name (a database saved into a temporary file made before it)
// belongs to the first target and goes with that target's leftovers. Our temporary names carry a mark no user's file carries (kTemporaryMark), and only a
// file of exactly that shape is ever removed: a user's "a.pcapng.backup.tmp" or
// "a.pcapng.123456.tmp" beside the output stays, however old.
#include <chrono>
#include <string>
#include <string_view>

namespace vvd::platform {

// What marks a temporary name as ours: it stands between the target's name and the unique part,
// "a.pcapng.vivuvidare-Ab3xZ9.tmp".
inline constexpr std::string_view kTemporaryMark = ".vivuvidare-";

// When this run began: the start of the process, as the file system's clock tells it.
std::chrono::system_clock::time_point RunStart() noexcept;

// Creates (and holds: see above) a new, empty file in the folder of target, named "<target's name>.vivuvidare-XXXXXX.tmp"
// with a unique part in place of the X's, with the permission bits of target when it exists (else
// 0644 less the umask). Returns its path; on failure an empty text and the system's error
// number in *error.
// First the temporary siblings of target (as RemoveStaleTemporarySiblings finds them) last
// changed before RunStart go: runs that ended without cleaning up left them. A temporary file
// of a run still at work is not one of them: its run writes it as it goes, so it was last
// changed after this run began, and a file made after this run began is never older than its
// start. (A run at work that has not written its file since before this one began, such as one
// waiting for its input, would lose it; its write then ends with an error naming the file,
// never in silence.) The folder is read once a run, at its first temporary file.
std::string CreateTemporarySibling(const std::string& target, int* error = nullptr);

// Forces the file's content to the disk; 0 or the system's error number.
int SyncFile(const std::string& path);

// Forces temporary's content to the disk, then renames it over target in one step (replacing
// target when it exists) and forces the folder's entry to the disk, so the new content survives
// a crash under the real name. 0 or the system's error number; on failure both files stay as
// they were.
int ReplaceFileWith(const std::string& temporary, const std::string& target);

// Gives temporary the name target: where no file of that name exists, by a rename that never
// replaces (forced to the disk first only when syncNewFile); where one exists, over it when
// replaceExisting (ReplaceFileWith: forced to the disk first), else not at all (EEXIST).
// 0 or the system's error number; on failure both files stay as they were.
int PutFileInPlace(const std::string& temporary, const std::string& target, bool replaceExisting,
                   bool syncNewFile = false);

// Writes text to a temporary sibling of target, forces it to the disk and puts it in place:
// over target when replaceExisting, else only where target does not exist (EEXIST then).
// 0 or the system's error number; on failure the temporary file is gone and target is as it was.
int WriteFileThroughTemporary(const std::string& target, std::string_view text, bool replaceExisting);

// Removes a file; true when it is gone (also when it did not exist). A temporary file this
// process held is held no longer.
bool RemoveFile(const std::string& path);

// Whether path is a temporary file this process made (CreateTemporarySibling) and holds: a file
// no one else knows, which a writer that is given it writes straight into (it needs no
// temporary file of its own).
bool HoldsTemporary(const std::string& path);

// Lets go of the lock of a temporary file this process holds (nothing for any other path): done
// where it is put in place (PutFileInPlace, ReplaceFileWith, RenameNoReplace) or removed
// (RemoveFile). A writer that closes many temporary files for a while (the multi-file writer)
// lets go of the waiting ones, whose descriptors it needs, and takes them again with
// HoldTemporaryAgain when it opens them again; a waiting file is then judged by its time alone.
void LetGoOfTemporary(const std::string& path) noexcept;
// Holds the temporary file at path again (its lock taken, waiting while a cleanup holds it).
// 0, or the system's error number (ENOENT when the file went meanwhile).
int HoldTemporaryAgain(const std::string& path);

// Removes what runs that never ended left of their temporary siblings of target: regular files
// in target's folder named exactly as CreateTemporarySibling names them ("<target's
// name>.vivuvidare-XXXXXX.tmp", six letters or digits) and the companions an SQLite database of
// such a name leaves ("-journal", "-wal", "-shm"), when they were last changed before olderThan
// and no run holds the temporary file (its lock, or the lock of the file a companion belongs to,
// is free). Newer ones may belong to a run still at work and stay, as do held ones; a name
// without the mark is never touched. Returns how many were removed.
int RemoveStaleTemporarySiblings(const std::string& target, std::chrono::system_clock::time_point olderThan);

// A temporary sibling of a target that is removed when its holder goes, unless it was put in
// place first.
class TemporarySibling {
public:
  TemporarySibling() noexcept = default;
  ~TemporarySibling() { Discard(); }
  TemporarySibling(TemporarySibling&& other) noexcept;
  TemporarySibling& operator=(TemporarySibling&& other) noexcept;
  TemporarySibling(const TemporarySibling&) = delete;
  TemporarySibling& operator=(const TemporarySibling&) = delete;

  // Creates an empty temporary sibling of target (CreateTemporarySibling), removing one held
  // before. 0 or the system's error number (nothing is held then).
  int Create(const std::string& target);
  // The temporary file; empty when none is held (before Create, after PutInPlace or Discard).
  const std::string& Path() const noexcept { return path_; }
  const std::string& Target() const noexcept { return target_; }
  // Gives the file its target's name (PutFileInPlace): over an existing target, forced to the
  // disk first, when replaceExisting, else only where no file of that name exists (EEXIST).
  // 0 or the system's error number; EINVAL when no file is held. Once in place the file is no
  // longer held; after a failure it still is.
  int PutInPlace(bool replaceExisting);
  // Removes the file now, if one is held.
  void Discard() noexcept;

private:
  std::string target_;
  std::string path_;
};

// The system's text for an error number ("Permission denied").
std::string ErrorText(int error);

}  // namespace vvd::platform
