// File: the box's four file handles over the storage folders.
#include "runtime/file_module.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "engine/engine.h"
#include "runtime/storage.h"

namespace corvane {
namespace {

// Guards folder_override, which set_storage_folder writes and asked_folder reads; both take this
// lock so calls from different threads do not race.
std::mutex folder_mutex;
// Empty means no override, and asked_folder then falls back to the environment variable.
QString folder_override;
// Runs of the window and of corvane-run's test command start script threads
// one after another; the first to see the fallback says so.
std::atomic<bool> fallback_told{false};

// Per-run state reached through RunContext; storage is declared before table, so the table, built
// on a reference to *storage, is destroyed first.
struct FileState : RunState {
  std::unique_ptr<Storage> storage;
  std::unique_ptr<FileTable> table;

  // Created lazily so a module used without the run hook still works.
  FileTable& files() {
    // The folder is read only here, so a table keeps the folder chosen when it was made; prepare
    // resets table to force a fresh choice for each run.
    if (!table) {
      storage = std::make_unique<Storage>(storage_folder().toLocal8Bit().toStdString());
      table = std::make_unique<FileTable>(*storage);
    }
    return *table;
  }
};

// run_context(e) is dereferenced unchecked, so each File function needs a script running inside a
// run context.
FileTable& files(Engine* e) { return run_context(e)->state<FileState>().files(); }

// A string argument as a byte view; `keep` holds the value while it is used.
bool string_arg(Engine* e, int index, const char* name, Value* keep, std::string_view* out) {
  if (!check_arg(e, index, name, TYPE_STRING, keep)) return false;
  std::size_t n = 0;
  // The view points into the string held by keep, so the caller's keep must outlive every use of
  // the view.
  const char* p = get_string(e, keep, &n);
  *out = std::string_view(p ? p : "", n);
  return true;
}

bool number_arg(Engine* e, int index, const char* name, int* out) {
  Value v;
  if (!check_arg(e, index, name, TYPE_NUMBER, &v)) return false;
  *out = get_int(v);
  return true;
}

void file_open(Engine* e) {
  Value keep;
  std::string_view name;
  if (!string_arg(e, 0, "filename", &keep, &name)) return;
  set_return(e, make_number(files(e).open(name)));
}

void file_close(Engine* e) {
  int h;
  if (!number_arg(e, 0, "filehandle", &h)) return;
  files(e).close(h);
}

void file_read(Engine* e) {
  int h, len;
  if (!number_arg(e, 0, "filehandle", &h) || !number_arg(e, 1, "len", &len)) return;
  // Unlike readfile, which accepts 0, a read needs a length of at least 1; len 0 or -5 gives
  // BAD_ARGUMENTS before the table is used.
  if (len <= 0) {
    set_error(e, BAD_ARGUMENTS, "invalid read len.");
    return;
  }
  std::vector<std::uint8_t> got;
  bool ok;
  // A bad_alloc thrown during the read becomes OUT_OF_MEMORY with nothing returned; a read that
  // reports failure returns null.
  try {
    ok = files(e).read(h, static_cast<std::size_t>(len), &got);
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "memory not enough.");
    return;
  }
  set_return(e, ok ? make_bytes(e, got.data(), got.size()) : make_null());
}

void file_write(Engine* e) {
  int h;
  if (!number_arg(e, 0, "filehandle", &h)) return;
  std::size_t n = 0;
  const char* data = get_data_arg(e, 1, &n);
  if (!data) return;
  set_return(e, make_number(static_cast<double>(files(e).write(h, data, n))));
}

void file_len(Engine* e) {
  int h;
  if (!number_arg(e, 0, "filehandle", &h)) return;
  set_return(e, make_number(static_cast<double>(files(e).length(h))));
}

void file_seek(Engine* e) {
  int h, offset;
  if (!number_arg(e, 0, "filehandle", &h) || !number_arg(e, 1, "offset", &offset)) return;
  set_return(e, make_number(static_cast<double>(files(e).seek(h, offset))));
}

void file_readfile(Engine* e) {
  Value keep;
  std::string_view name;
  if (!string_arg(e, 0, "filename", &keep, &name)) return;
  // A missing length counts as 0; only negatives are rejected here.
  const int len = get_int_arg(e, 1, 0);
  if (len < 0) {
    set_error(e, BAD_ARGUMENTS, "invalid read len.");
    return;
  }
  std::vector<std::uint8_t> got;
  FileTable::ReadFile r;
  try {
    r = files(e).readfile(name, static_cast<std::size_t>(len), &got);
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "memory not enough.");
    return;
  }
  // EMPTY_BYTES yields a zero-length byte value, which a script can tell apart from the null of
  // NULL_VALUE.
  switch (r) {
    case FileTable::ReadFile::DATA: set_return(e, make_bytes(e, got.data(), got.size())); break;
    case FileTable::ReadFile::EMPTY_BYTES: set_return(e, make_bytes(e, nullptr, 0)); break;
    case FileTable::ReadFile::NULL_VALUE: set_return(e, make_null()); break;
    case FileTable::ReadFile::LEN_ERROR: set_error(e, BAD_ARGUMENTS, "get file len error."); break;
  }
}

void file_writefile(Engine* e) {
  Value keep;
  std::string_view name;
  if (!string_arg(e, 0, "filename", &keep, &name)) return;
  std::size_t n = 0;
  const char* data = get_data_arg(e, 1, &n);
  if (!data) return;
  set_return(e, make_number(static_cast<double>(files(e).writefile(name, data, n))));
}

void file_remove(Engine* e) {
  Value keep;
  std::string_view name;
  if (!string_arg(e, 0, "filename", &keep, &name)) return;
  set_return(e, make_number(files(e).remove(name)));
}

void file_getfree(Engine* e) { set_return(e, make_number(static_cast<double>(files(e).getfree()))); }

void file_list(Engine* e) {
  // With no argument the internal storage is listed; any kind other than INTER or FLASH is an
  // error.
  const int kind = get_int_arg(e, 0, STORAGE_INTER);
  if (kind != STORAGE_INTER && kind != STORAGE_FLASH) {
    set_error(e, BAD_ARGUMENTS, "wrong storage device.");
    return;
  }
  Value list = make_array(e);
  for (const FileTable::Entry& entry : files(e).list(kind)) {
    Value item = make_object(e);
    set_property(e, item, "name", make_string(e, entry.name));
    set_property(e, item, "size", make_number(entry.size));
    // Only memory can fail here; its error is set and told as the list's.
    if (array_append(e, list, item) != Stored::yes) {
      // The engine's current error code is kept; only the message is replaced.
      set_error(e, error_code(e), "internal error.");
      return;
    }
  }
  set_return(e, list);
}

void file_rename(Engine* e) {
  // Each name needs its own keep; if the old name is bad, the new one is never checked.
  Value keep_old, keep_new;
  std::string_view old_name, new_name;
  if (!string_arg(e, 0, "old filename", &keep_old, &old_name) || !string_arg(e, 1, "new filename", &keep_new, &new_name))
    return;
  set_return(e, make_number(files(e).rename(old_name, new_name)));
}

}  // namespace

void set_storage_folder(const QString& folder) {
  // Only stored here; a run sees it when its prepare rebuilds the table.
  std::lock_guard lock(folder_mutex);
  folder_override = folder;
}

namespace {
// The folder asked for: set_storage_folder's, else $CORVANE_STORAGE (the
// window's way to choose one), else none.
QString asked_folder() {
  std::lock_guard lock(folder_mutex);
  // An empty override counts as none, so the environment variable is read, and its value goes to
  // choose_storage_base as is.
  return folder_override.isEmpty() ? qEnvironmentVariable("CORVANE_STORAGE") : folder_override;
}
}  // namespace

// Recomputed on each call, so it follows set_storage_folder and the environment at that moment.
QString storage_folder() { return choose_storage_base(asked_folder()).folder; }

void register_file(Engine* e, Value global) {
  Value m = make_module_object(e,
                               {{"open", file_open}, {"close", file_close}, {"read", file_read}, {"write", file_write},
                                {"len", file_len}, {"seek", file_seek}, {"readfile", file_readfile},
                                {"writefile", file_writefile}, {"remove", file_remove}, {"getfree", file_getfree},
                                {"list", file_list}, {"rename", file_rename}},
                               {{"INTER", STORAGE_INTER}, {"FLASH", STORAGE_FLASH}});
  set_property(e, global, "File", m);
}

RunHook file_run_hook() {
  RunHook h;
  h.order = RunHook::FILE;
  h.prepare = [](RunContext& ctx) {
    FileState& s = ctx.state<FileState>();
    // With table reset, files() rebuilds both storage and table from the current folder at the
    // start of every run.
    s.table.reset();
    s.files();
    // An installed copy keeps its files in the user's data folder; say so once.
    const StorageBase base = choose_storage_base(asked_folder());
    // exchange returns the previous flag, so only the first prepare in the process that sees a
    // note posts it.
    if (!base.note.isEmpty() && !fallback_told.exchange(true))
      post_log_text((base.note + QStringLiteral("\r\n")).toStdString());
  };
  h.finish = [](RunContext& ctx) {
    // Nothing is closed when the run has no FileState or its table was never made.
    if (FileState* s = ctx.find_state<FileState>(); s && s->table) s->table->close_all();
  };
  return h;
}

}  // namespace corvane
