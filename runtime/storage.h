// The box's two file stores on the host: the internal store (slots "1".."32")
// in INNER/ and the flash file system ("0:\path") in FLASH/0/, both under one
// base folder. Script file names are outside input: a name either resolves to
// a plain file inside one of the two folders or is invalid.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/unique_fd.h"

namespace corvane {

enum StorageKind { STORAGE_INTER = 0, STORAGE_FLASH = 1 };

// Result codes of the box's File functions.
inline constexpr int FILE_BAD_HANDLE = -1;
inline constexpr int FILE_BAD_NAME = -2;
inline constexpr int FILE_NO_HANDLE = -4;
inline constexpr int FILE_HANDLES = 4;
inline constexpr std::int64_t FILE_FREE_MAX = 999999999;

// Where the storage folders go.
struct StorageBase {
  QString folder;
  // Set when the executable's folder was not writable and a per-user data
  // folder is used instead (a line for the log says where).
  QString note;
};
// `override_folder` (from --storage or $CORVANE_STORAGE) wins; otherwise the
// program's folder when it is a writable, portable copy, else the per-user
// data folder $XDG_DATA_HOME/corvane (an installed copy).
StorageBase choose_storage_base(const QString& override_folder = QString());
StorageBase choose_storage_base(const QString& override_folder, const QString& program_folder);

class Storage {
 public:
  explicit Storage(std::string base) : base_(std::move(base)) {}
  const std::string& base() const { return base_; }
  // Host folder of a storage: base/INNER or base/FLASH/0.
  std::string folder(int kind) const;
  // Which storage a script name selects, or -1 when it is invalid.
  static int kind_of(std::string_view name);
  // The host path of a valid name, creating its storage folder; false when
  // the name is invalid or its path would exceed the host's limits.
  bool resolve(std::string_view name, std::string* path) const;

 private:
  std::string base_;
};

// The four file handles of the box and every File operation, with the box's
// result codes (negated errno for host failures). Used by the script thread only.
class FileTable {
 public:
  explicit FileTable(const Storage& storage) : storage_(storage) {}
  ~FileTable() { close_all(); }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  const Storage& storage() const { return storage_; }

  // Handle 0..3 or -2 (invalid name; also APP, JS1, JS2), -4 or -errno.
  int open(std::string_view name);
  // The same without the reserved names (readfile, writefile).
  int open_any(std::string_view name);
  void close(int handle);
  void close_all();
  bool is_open(int handle) const;

  // Reads up to `len` (> 0) bytes; false on a bad handle or a failed read.
  bool read(int handle, std::size_t len, std::vector<std::uint8_t>* out);
  // Writes all bytes and cuts the file after them: count, -1 or -errno.
  std::int64_t write(int handle, const void* data, std::size_t n);
  std::int64_t length(int handle);
  // Moves to `offset` from the start: the new position, -1 or -errno.
  std::int64_t seek(int handle, std::int32_t offset);

  enum class ReadFile { DATA, EMPTY_BYTES, NULL_VALUE, LEN_ERROR };
  // Whole-file read (len 0: the whole file); `len` must not be negative.
  ReadFile readfile(std::string_view name, std::size_t len, std::vector<std::uint8_t>* out);
  // Count written, 0 on a failed write, or the negative open result.
  std::int64_t writefile(std::string_view name, const void* data, std::size_t n);
  int remove(std::string_view name);
  // Fails with -EEXIST when the new name exists, as the box does.
  int rename(std::string_view old_name, std::string_view new_name);
  // Free bytes for the user on the storage's drive, at most 999999999.
  std::int64_t getfree() const;

  struct Entry {
    std::string name;
    std::uint32_t size;
  };
  // The regular files of a storage in the host's order (kind must be valid).
  std::vector<Entry> list(int kind) const;

 private:
  int fd(int handle) const;

  const Storage& storage_;
  UniqueFd fds_[FILE_HANDLES];
};

}  // namespace corvane
