/*
 * Reads and writes a named file whole through POSIX descriptors, turning each failure into one
 * "cannot VERB PATH: why" message, with the system's error text where a call failed.
 */
#include "runtime/whole_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolkit/unique_fd.h"

namespace corvane {
namespace {

QString failure(const char* verb, const QString& path, const QString& why) {
  return QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(verb), path, why);
}

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool read_whole_file(const QString& path, qint64 max_bytes, QByteArray* out, QString* error) {
  // Non-blocking, so opening a FIFO nobody writes returns at once.
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // fstat runs on the descriptor just opened, so the type and size tested below belong to the same
  // file that is then read.
  if (!file.valid() || ::fstat(file.get(), &st) != 0) {
    *error = failure("read", path, errno_text());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = failure("read", path, QStringLiteral("not a regular file"));
    return false;
  }
  const QString too_large = QStringLiteral("larger than %1 bytes").arg(max_bytes);
  // A file already over the bound is refused before any read: with max_bytes 100, an st_size of
  // 101 fails here.
  if (st.st_size > max_bytes) {
    *error = failure("read", path, too_large);
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    // A read interrupted by a signal is retried rather than reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = failure("read", path, errno_text());
      return false;
    }
    // Zero means end of file; an empty regular file returns true with *out left empty.
    if (n == 0) return true;
    // The file may have grown since it was measured.
    if (out->size() + n > max_bytes) {
      *error = failure("read", path, too_large);
      return false;
    }
    out->append(buf, n);
  }
}

bool write_whole_file(const QString& path, std::string_view data, QString* error) {
  // O_TRUNC empties an existing file before the write; mode 0644 applies only when the file is
  // created.
  UniqueFd file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid() || !write_all(file.get(), data.data(), data.size())) {
    *error = failure("write", path, errno_text());
    return false;
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(file.release()) != 0) {
    *error = failure("write", path, errno_text());
    return false;
  }
  return true;
}

}  // namespace corvane
