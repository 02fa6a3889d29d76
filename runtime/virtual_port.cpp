#include "runtime/virtual_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Opens one pty pair: the master fd and its slave's path.
bool open_pty(UniqueFd* master, QString* path, QString* error) {
  UniqueFd pty(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int fd = pty.get();
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    if (error) *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  char name[128];
  if (ptsname_r(fd, name, sizeof name) != 0) {
    if (error) *error = QStringLiteral("cannot name a pseudo-terminal");
    return false;
  }
  *master = std::move(pty);
  *path = QString::fromLocal8Bit(name);
  return true;
}

void make_raw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
}

// A cable has no flow control: bytes an end does not take for this long are
// dropped, so one end nobody reads never holds up the other direction.
constexpr int STALL_MS = 2000;
constexpr int RETRY_MS = 10;
// At the end, the user end gets this long without reading anything before
// what it has not read is given up; and this long in all.
constexpr int DRAIN_STALL_MS = 1000;
constexpr int DRAIN_MAX_MS = 10000;

enum class Relayed { ALL, DROPPED, STOPPING };

// Writes everything while the other side takes it; waits between tries on
// the wake pipe alone (-1: no wake pipe, just wait), so a full queue never
// spins and Stop is heard at once. An end that has stalled once gets no wait
// until it takes bytes again. `p` and `n` are left at what was not written.
Relayed relay_all(int fd, const char*& p, std::size_t& n, int wake, bool* stalled) {
  int idle_ms = *stalled ? STALL_MS : 0;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      idle_ms = 0;
      *stalled = false;
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno != EAGAIN) {
      return Relayed::DROPPED;
    } else if (idle_ms >= STALL_MS) {
      *stalled = true;
      return Relayed::DROPPED;
    } else {
      pollfd stop{wake, POLLIN, 0};
      if (::poll(&stop, 1, RETRY_MS) > 0) return Relayed::STOPPING;
      idle_ms += RETRY_MS;
    }
  }
  return Relayed::ALL;
}

// Bytes written to a pty master that its slave's reader has not read yet.
int unread(int slave) {
  int n = 0;
  return ::ioctl(slave, FIONREAD, &n) == 0 ? n : 0;
}

}  // namespace

std::unique_ptr<VirtualPort> VirtualPort::create(QString* error) {
  std::unique_ptr<VirtualPort> vp(new VirtualPort);
  QString paths[2];
  for (int i = 0; i < 2; ++i) {
    if (!open_pty(&vp->master_[i], &paths[i], error)) return nullptr;
    vp->slave_hold_[i].reset(::open(paths[i].toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!vp->slave_hold_[i].valid()) {
      if (error) *error = QStringLiteral("cannot open %1").arg(paths[i]);
      return nullptr;
    }
    make_raw(vp->slave_hold_[i].get());
    const int master = vp->master_[i].get();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = QStringLiteral("cannot create a pipe");
    return nullptr;
  }
  vp->wake_[0].reset(wake[0]);
  vp->wake_[1].reset(wake[1]);
  vp->bridge_path_ = paths[0];
  vp->user_path_ = paths[1];
  vp->thread_ = std::thread([p = vp.get()] { p->relay(); });
  return vp;
}

VirtualPort::~VirtualPort() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_[1].get(), &stop, 1);
    thread_.join();
  }
}

// Copies each master's output into the other master until told to stop.
void VirtualPort::relay() {
  std::vector<char> buf(4096);
  bool stalled[2] = {false, false};  // per receiving master
  for (;;) {
    pollfd fds[3] = {{master_[0].get(), POLLIN, 0}, {master_[1].get(), POLLIN, 0}, {wake_[0].get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents) return drain_to_user(buf, nullptr, 0, stalled[1]);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & POLLNVAL) return;
      if (!(fds[i].revents & POLLIN)) continue;
      const ssize_t n = ::read(master_[i].get(), buf.data(), buf.size());
      if (n <= 0) continue;
      const int to = 1 - i;
      const char* p = buf.data();
      std::size_t left = static_cast<std::size_t>(n);
      if (relay_all(master_[to].get(), p, left, wake_[0].get(), &stalled[to]) == Relayed::STOPPING)
        return drain_to_user(buf, to == 1 ? p : nullptr, to == 1 ? left : 0, stalled[1]);
    }
  }
}

// Closing the user's master would throw away what its reader has not read
// yet (a pty's hang-up flushes its input), and the bridge end may still hold
// the script's last bytes. So at the end those are relayed and the reader is
// given time to take them all; a reader that takes nothing for
// DRAIN_STALL_MS (or nobody at all) is not waited for longer.
void VirtualPort::drain_to_user(std::vector<char>& buf, const char* p, std::size_t n, bool stalled) {
  const int user = master_[1].get();
  if (n > 0 && relay_all(user, p, n, -1, &stalled) != Relayed::ALL) return;
  int idle_ms = 0, total_ms = 0, settled = 0, before = -1;
  while (idle_ms < DRAIN_STALL_MS && total_ms < DRAIN_MAX_MS) {
    const ssize_t got = ::read(master_[0].get(), buf.data(), buf.size());
    if (got > 0) {
      const char* q = buf.data();
      std::size_t left = static_cast<std::size_t>(got);
      if (relay_all(user, q, left, -1, &stalled) != Relayed::ALL) return;
      idle_ms = settled = 0;
      continue;
    }
    // Bytes a master takes reach its slave a moment later: an empty queue
    // counts once it has stayed empty for a few tries.
    const int waiting = unread(slave_hold_[1].get());
    if (waiting == 0 && ++settled >= 3) return;
    if (waiting != before) idle_ms = 0;
    before = waiting;
    ::poll(nullptr, 0, RETRY_MS);
    idle_ms += RETRY_MS;
    total_ms += RETRY_MS;
  }
}

}  // namespace corvane
