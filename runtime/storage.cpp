#include "runtime/storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "toolkit/program_folder.h"

namespace corvane {

// ---- base folder --------------------------------------------------------------

StorageBase choose_storage_base(const QString& override_folder) {
  const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  return choose_storage_base(override_folder, program);
}

StorageBase choose_storage_base(const QString& override_folder, const QString& program_folder) {
  StorageBase b;
  if (!override_folder.isEmpty()) {
    b.folder = QDir(override_folder).absolutePath();
    return b;
  }
  const QString program = QDir(program_folder).absolutePath();
  if (program_folder_takes_user_data(QFile::encodeName(program).toStdString())) {
    b.folder = program;
    return b;
  }
  // $XDG_DATA_HOME/corvane, by default ~/.local/share/corvane, whichever
  // program (corvane or corvane-run) asks.
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  b.folder = data + QStringLiteral("/corvane");
  b.note = QStringLiteral("storage folders are in %1 (the program's folder is not for user data)").arg(b.folder);
  return b;
}

// ---- names --------------------------------------------------------------------

std::string Storage::folder(int kind) const {
  return base_ + (kind == STORAGE_INTER ? "/INNER" : "/FLASH/0");
}

namespace {

// "1".."32": one or two digits, no leading zero.
bool is_slot_name(std::string_view n) {
  if (n.empty() || n.size() > 2 || n[0] < '1' || n[0] > '9') return false;
  if (n.size() == 2 && (n[1] < '0' || n[1] > '9')) return false;
  const int v = n.size() == 1 ? n[0] - '0' : (n[0] - '0') * 10 + (n[1] - '0');
  return v <= 32;
}

// The last component of a flash path ("0:\dir\name" -> "name"), or "" when
// it could leave the folder or is no file name at all.
std::string_view flash_leaf(std::string_view n) {
  if (n.size() <= 3 || n.substr(0, 3) != std::string_view("0:\\", 3)) return {};
  std::string_view leaf = n.substr(n.rfind('\\') + 1);
  if (leaf == "." || leaf == ".." || leaf.find('/') != std::string_view::npos ||
      leaf.find('\0') != std::string_view::npos)
    return {};
  return leaf;
}

}  // namespace

int Storage::kind_of(std::string_view name) {
  if (is_slot_name(name)) return STORAGE_INTER;
  if (!flash_leaf(name).empty()) return STORAGE_FLASH;
  return -1;
}

namespace {

// A real folder, not a link to one: a link would carry names out of the storage.
bool is_plain_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool Storage::resolve(std::string_view name, std::string* path) const {
  const int kind = kind_of(name);
  if (kind < 0) return false;
  const std::string_view leaf = kind == STORAGE_INTER ? name : flash_leaf(name);
  std::string dir = folder(kind);
  if (leaf.size() > NAME_MAX || dir.size() + 1 + leaf.size() >= PATH_MAX) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The base may be a link (storage on another disk); the folders below it
  // are the box's own and must not lead elsewhere.
  if (kind == STORAGE_FLASH && !is_plain_folder(base_ + "/FLASH")) return false;
  if (!is_plain_folder(dir)) return false;
  *path = dir + '/' + std::string(leaf);
  return true;
}

// ---- handles ------------------------------------------------------------------

namespace {

constexpr std::string_view kReserved[] = {"APP", "JS1", "JS2"};

int neg_errno() { return errno > 0 ? -errno : -EIO; }

// A name whose file is a link: refused as an invalid name, since whatever
// it points to lies outside the storage's own files.
bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens (creating) a file for reading and writing that nobody else in the
// workbench holds: a second open of the same file fails as on the box. A
// link (dangling or not) or anything but a plain file is an invalid name;
// O_NOFOLLOW leaves no moment in which a link could be slipped in.
int open_exclusive(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!fd.valid()) return errno == ELOOP ? FILE_BAD_NAME : neg_errno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FILE_BAD_NAME;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return neg_errno();
  return fd.release();
}

// True when one of our handles holds the file, which the box then cannot
// delete or move.
bool held_open(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Reads up to n bytes (fewer at the end of the file); -1 on failure.
ssize_t read_up_to(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

int FileTable::fd(int handle) const { return handle >= 0 && handle < FILE_HANDLES ? fds_[handle].get() : -1; }

bool FileTable::is_open(int handle) const { return fd(handle) >= 0; }

int FileTable::open(std::string_view name) {
  for (std::string_view r : kReserved)
    if (name == r) return FILE_BAD_NAME;
  return open_any(name);
}

int FileTable::open_any(std::string_view name) {
  std::string path;
  if (!storage_.resolve(name, &path)) return FILE_BAD_NAME;
  int h = 0;
  while (h < FILE_HANDLES && fds_[h].valid()) ++h;
  if (h == FILE_HANDLES) return FILE_NO_HANDLE;
  const int f = open_exclusive(path);
  if (f < 0) return f;
  fds_[h].reset(f);
  return h;
}

void FileTable::close(int handle) {
  if (fd(handle) >= 0) fds_[handle].reset();
}

void FileTable::close_all() {
  for (int h = 0; h < FILE_HANDLES; ++h) close(h);
}

bool FileTable::read(int handle, std::size_t len, std::vector<std::uint8_t>* out) {
  const int f = fd(handle);
  if (f < 0) return false;
  // Never more than the file still holds, however large len is.
  struct stat st {};
  const off_t pos = ::lseek(f, 0, SEEK_CUR);
  if (::fstat(f, &st) != 0 || pos < 0) return false;
  const std::uint64_t left = st.st_size > pos ? static_cast<std::uint64_t>(st.st_size - pos) : 0;
  out->resize(static_cast<std::size_t>(std::min<std::uint64_t>(len, left)));
  const ssize_t got = read_up_to(f, out->data(), out->size());
  if (got < 0) return false;
  out->resize(static_cast<std::size_t>(got));
  return true;
}

std::int64_t FileTable::write(int handle, const void* data, std::size_t n) {
  const int f = fd(handle);
  if (f < 0) return FILE_BAD_HANDLE;
  if (!write_all(f, data, n)) return neg_errno();
  const off_t pos = ::lseek(f, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f, pos) != 0) return neg_errno();
  return static_cast<std::int64_t>(n);
}

std::int64_t FileTable::length(int handle) {
  const int f = fd(handle);
  if (f < 0) return FILE_BAD_HANDLE;
  struct stat st {};
  if (::fstat(f, &st) != 0) return neg_errno();
  return st.st_size;
}

std::int64_t FileTable::seek(int handle, std::int32_t offset) {
  const int f = fd(handle);
  if (f < 0) return FILE_BAD_HANDLE;
  const off_t pos = ::lseek(f, offset, SEEK_SET);
  return pos < 0 ? neg_errno() : pos;
}

FileTable::ReadFile FileTable::readfile(std::string_view name, std::size_t len, std::vector<std::uint8_t>* out) {
  const int h = open_any(name);
  if (h < 0) return ReadFile::EMPTY_BYTES;
  const int f = fds_[h].get();
  struct stat st {};
  if (::fstat(f, &st) != 0) {
    close(h);
    return len == 0 ? ReadFile::LEN_ERROR : ReadFile::NULL_VALUE;
  }
  if (len == 0) {
    if (st.st_size == 0) {
      close(h);
      return ReadFile::NULL_VALUE;
    }
    len = static_cast<std::size_t>(st.st_size);
  }
  out->resize(std::min<std::size_t>(len, static_cast<std::size_t>(st.st_size)));
  const ssize_t got = read_up_to(f, out->data(), out->size());
  close(h);
  if (got < 0) return ReadFile::NULL_VALUE;
  out->resize(static_cast<std::size_t>(got));
  return ReadFile::DATA;
}

std::int64_t FileTable::writefile(std::string_view name, const void* data, std::size_t n) {
  const int h = open_any(name);
  if (h < 0) return h;
  const int f = fds_[h].get();
  const bool ok = write_all(f, data, n) && ::ftruncate(f, static_cast<off_t>(n)) == 0;
  close(h);
  return ok ? static_cast<std::int64_t>(n) : 0;
}

int FileTable::remove(std::string_view name) {
  std::string path;
  if (!storage_.resolve(name, &path) || is_link(path)) return FILE_BAD_NAME;
  if (held_open(path)) return -EBUSY;
  return ::unlink(path.c_str()) == 0 ? 0 : neg_errno();
}

int FileTable::rename(std::string_view old_name, std::string_view new_name) {
  std::string from, to;
  if (!storage_.resolve(old_name, &from) || !storage_.resolve(new_name, &to)) return FILE_BAD_NAME;
  if (is_link(from) || is_link(to)) return FILE_BAD_NAME;
  if (held_open(from)) return -EBUSY;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : neg_errno();
}

std::int64_t FileTable::getfree() const {
  // The base may not exist yet: ask the nearest folder that does.
  std::filesystem::path p(storage_.base());
  struct statvfs vfs {};
  while (::statvfs(p.c_str(), &vfs) != 0) {
    if (!p.has_parent_path() || p.parent_path() == p) return 0;
    p = p.parent_path();
  }
  const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return free > static_cast<unsigned long long>(FILE_FREE_MAX) ? FILE_FREE_MAX : static_cast<std::int64_t>(free);
}

std::vector<FileTable::Entry> FileTable::list(int kind) const {
  std::vector<Entry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(storage_.folder(kind).c_str()), ::closedir);
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir.get())) {
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back({d->d_name, static_cast<std::uint32_t>(st.st_size)});
  }
  return entries;
}

}  // namespace corvane
