/*
 * Counts line entries and function calls as a run executes and keeps them as lcov tracefile data.
 * on_instruction fills per-engine counters keyed by code offsets, on_engine_end turns them into
 * per-file counts merged into data_, and write merges data_ into the file on disk under an
 * exclusive lock, so parallel processes add up their counts.
 */
#include "debugger/line_coverage.h"

#include <QDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "toolkit/unique_fd.h"

namespace corvane {

void LineCoverage::on_instruction(Engine* e, std::uint32_t offset) {
  const CodeLines* part = code_.find(e, offset);
  if (!part) return;
  // A call runs the function's first instruction, which its prologue may hold.
  if (part->in_prologue(offset) || part->enters_line(offset)) {
    const CodeLines::Function* f = part->function_at(offset);
    // Only the instruction at a function's begin offset counts as a call, so later instructions of
    // its prologue or first line do not count it again.
    if (f && f->begin == offset) ++calls_[offset];
  }
  int line = tracker_.step(part, offset, call_depth(e));
  if (!line) return;
  ++hits_[(std::uint64_t{part->start} << 32) | static_cast<std::uint32_t>(line)];
}

void LineCoverage::on_engine_end(Engine* e) {
  for (const CodeLines* part : code_.all(e)) {
    if (part->file.empty() || part->file == "<eval>") continue;
    std::string path = QDir(source_dir_).absoluteFilePath(QString::fromStdString(part->file)).toStdString();
    FileCoverage run;
    for (int line : part->code_lines) {
      auto it = hits_.find((std::uint64_t{part->start} << 32) | static_cast<std::uint32_t>(line));
      // Every line with code gets an entry, 0 when never entered, so the tracefile also lists
      // lines that did not run.
      run.lines[line] = it == hits_.end() ? 0 : it->second;
    }
    for (const CodeLines::Function& f : part->functions) {
      // Tracefile names are unique per file; nameless functions go by line.
      std::string name = f.name == "(anonymous)" ? "(anonymous)@" + std::to_string(f.line) : f.name;
      if (run.functions.count(name)) name += "@" + std::to_string(f.line);
      auto it = calls_.find(f.begin);
      run.functions[name] = {f.line, it == calls_.end() ? 0 : it->second};
    }
    CoverageData one{{path, run}};
    merge_coverage(data_, one);
  }
  hits_.clear();
  calls_.clear();
  code_.clear();
  tracker_ = LineTracker{};
}

// Line and call counts add up; a function's definition line is taken from `from`, replacing the
// one in `into`. Paths, lines and functions missing from `into` are created.
void merge_coverage(CoverageData& into, const CoverageData& from) {
  for (const auto& [path, file] : from) {
    FileCoverage& target = into[path];
    for (const auto& [line, count] : file.lines) target.lines[line] += count;
    for (const auto& [name, fn] : file.functions) {
      auto& slot = target.functions[name];
      slot.first = fn.first;
      slot.second += fn.second;
    }
  }
}

std::string format_tracefile(const CoverageData& data) {
  std::ostringstream out;
  for (const auto& [path, file] : data) {
    out << "TN:\nSF:" << path << "\n";
    // FN records for all functions come before their FNDA records; FNH and LH count entries above
    // zero, e.g. lines {3: 2, 4: 0} give LF:2 and LH:1.
    std::size_t functions_hit = 0, lines_hit = 0;
    for (const auto& [name, fn] : file.functions) out << "FN:" << fn.first << "," << name << "\n";
    for (const auto& [name, fn] : file.functions) {
      out << "FNDA:" << fn.second << "," << name << "\n";
      functions_hit += fn.second > 0;
    }
    out << "FNF:" << file.functions.size() << "\nFNH:" << functions_hit << "\n";
    for (const auto& [line, count] : file.lines) {
      out << "DA:" << line << "," << count << "\n";
      lines_hit += count > 0;
    }
    out << "LF:" << file.lines.size() << "\nLH:" << lines_hit << "\nend_of_record\n";
  }
  return out.str();
}

CoverageData parse_tracefile(const std::string& text) {
  CoverageData data;
  FileCoverage* file = nullptr;
  std::istringstream in(text);
  std::string line;
  // Only SF, DA, FN, FNDA and end_of_record are read, since format_tracefile recomputes the
  // summaries. A path seen twice accumulates into one entry, and a field that is not a number
  // reads as 0.
  while (std::getline(in, line)) {
    auto comma = line.find(',');
    auto number = [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); };
    if (line.rfind("SF:", 0) == 0) {
      file = &data[line.substr(3)];
    } else if (!file) {
      continue;
    } else if (line.rfind("DA:", 0) == 0 && comma != std::string::npos) {
      file->lines[static_cast<int>(number(line.substr(3, comma - 3)))] += number(line.substr(comma + 1));
    } else if (line.rfind("FN:", 0) == 0 && comma != std::string::npos) {
      file->functions[line.substr(comma + 1)].first = static_cast<int>(number(line.substr(3, comma - 3)));
    } else if (line.rfind("FNDA:", 0) == 0 && comma != std::string::npos) {
      file->functions[line.substr(comma + 1)].second += number(line.substr(5, comma - 5));
    } else if (line == "end_of_record") {
      file = nullptr;
    }
  }
  return data;
}

bool LineCoverage::write(const QString& path, QString* error) const {
  QByteArray name = QFile::encodeName(path);
  // Closing releases the lock.
  const UniqueFd file(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  const int fd = file.get();
  auto fail = [&](const char* what) {
    *error = QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  };
  if (!file.valid()) return fail("open");
  // The file is read whole before it is merged: a device such as /dev/zero
  // would never end, and a tracefile has no business being this large.
  constexpr off_t MAX_TRACEFILE_BYTES = off_t{256} << 20;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("read");
  if (!S_ISREG(st.st_mode) || st.st_size > MAX_TRACEFILE_BYTES) {
    const QString why = S_ISREG(st.st_mode) ? QStringLiteral("larger than %1 bytes").arg(MAX_TRACEFILE_BYTES)
                                            : QStringLiteral("not a regular file");
    *error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
  }
  // Other runs merging into the same file wait here.
  if (::flock(fd, LOCK_EX) != 0) return fail("lock");
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("read");
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  // data_ is merged into a copy, so data_ itself is unchanged and each call adds this run's counts
  // to the file again.
  CoverageData merged = parse_tracefile(text);
  merge_coverage(merged, data_);
  std::string out = format_tracefile(merged);
  // Reading left the offset at the end; without the lseek the new text would land after a
  // zero-filled gap. The lock stays held until the descriptor closes on return.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !write_all(fd, out.data(), out.size()))
    return fail("write");
  return true;
}

}  // namespace corvane
