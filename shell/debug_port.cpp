#include "shell/debug_port.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <mutex>
#include <string>

#include "debugger/dap_session.h"
#include "runtime/workbench_core.h"

using corvane::DapFrameReader;
using corvane::DapSession;

namespace {

// How long a refused editor may take to send its first request, and an
// editor to attach with the token before its place is given up.
constexpr int REFUSAL_WAIT_MS = 5000;
constexpr int ADMISSION_WAIT_MS = 30000;

// 128 bits from the system's generator, as hex.
QString new_token() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString out;
  for (quint32 w : words) out += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  return out;
}

const char* const ALREADY_ATTACHED =
    "Another debugger is attached to this Corvane window; detach it first (one editor at a time).";

}  // namespace

// The session writes from the main and the script thread; the socket may
// only be used on the main thread. Frames are queued here in the session's
// order and written by the main thread. `socket` is cleared (under the
// mutex) before the socket goes, so a late write finds nothing to wake.
struct DapOutbox {
  std::mutex mutex;
  QTcpSocket* socket = nullptr;
  QByteArray pending;
  bool flush_queued = false;

  void write(const std::string& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!socket) return;
    pending.append(frame.data(), static_cast<qsizetype>(frame.size()));
    if (flush_queued) return;
    flush_queued = true;
    QTcpSocket* target = socket;
    QMetaObject::invokeMethod(target, [this, target] { flush(target); }, Qt::QueuedConnection);
  }
  // Main thread.
  void flush(QTcpSocket* target) {
    QByteArray bytes;
    {
      std::lock_guard<std::mutex> lock(mutex);
      bytes.swap(pending);
      flush_queued = false;
    }
    target->write(bytes);
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    socket = nullptr;
    pending.clear();
  }
};

DebugPort::DebugPort(corvane::WorkbenchCore& core, QObject* parent)
    : QObject(parent), core_(core), token_(new_token()) {
  connect(&server_, &QTcpServer::newConnection, this, &DebugPort::accept_clients);
  connect(&core_, &corvane::WorkbenchCore::scriptEnded, this, &DebugPort::drop_retired_sessions);
}

DebugPort::~DebugPort() {
  close();
  // A run stuck past Stop may still call a retired debugger: those are left
  // to the process's end rather than freed under it.
  if (core_.running() || core_.orphan_count() > 0)
    for (auto& s : retired_) (void)s.release();
}

bool DebugPort::listen(quint16 port, QString* why) {
  close();
  if (server_.listen(QHostAddress::LocalHost, port)) return true;
  // The reasons a user meets, in the words of the window's log.
  switch (server_.serverError()) {
    case QAbstractSocket::AddressInUseError: *why = tr("另一个程序正在使用这个端口"); break;
    case QAbstractSocket::SocketAccessError: *why = tr("不允许（1024 以下的端口需要特权）"); break;
    default: *why = server_.errorString(); break;
  }
  return false;
}

void DebugPort::close() {
  if (client_) client_gone();
  server_.close();
}

corvane::WorkbenchView* DebugPort::session_view() const { return session_.get(); }

void DebugPort::set_script_folder(const QString& folder) {
  script_folder_ = folder;
  if (session_) session_->set_source_dir(folder);
}

void DebugPort::accept_clients() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (client_) refuse(socket);
    else take(socket);
  }
}

void DebugPort::take(QTcpSocket* socket) {
  client_ = socket;
  frames_ = DapFrameReader();
  outbox_ = std::make_shared<DapOutbox>();
  outbox_->socket = socket;
  session_ = std::make_unique<DapSession>(core_, [box = outbox_](const std::string& frame) { box->write(frame); });
  session_->attach_mode = true;
  session_->token = token_.toStdString();
  session_->set_source_dir(script_folder_);
  // After `disconnect` is answered: the answer leaves, then the connection closes.
  connect(session_.get(), &DapSession::finished, socket, &QTcpSocket::disconnectFromHost, Qt::QueuedConnection);
  connect(session_.get(), &DapSession::configured, this, &DebugPort::editor_ready);
  connect(session_.get(), &DapSession::held, this, &DebugPort::run_held);
  connect(socket, &QTcpSocket::readyRead, this, &DebugPort::read_client);
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (socket == client_) client_gone();
  });
  // A peer that never attaches does not keep the place from the editor.
  QTimer::singleShot(ADMISSION_WAIT_MS, socket, [this, socket] {
    if (socket == client_ && session_ && !session_->admitted()) client_gone();
  });
  emit attached_changed(QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()));
}

void DebugPort::read_client() {
  if (!client_) return;
  const QByteArray bytes = client_->readAll();
  frames_.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  std::string body;
  DapFrameReader::Result r = DapFrameReader::NEED_MORE;
  while (session_ && (r = frames_.next(&body)) == DapFrameReader::MESSAGE) session_->handle(body);
  // A peer that does not speak the protocol is let go.
  if (session_ && r == DapFrameReader::BAD_HEADER) client_gone();
}

// The editor went away (or the port closes): the run goes on without it.
void DebugPort::client_gone() {
  QTcpSocket* socket = client_;
  client_ = nullptr;
  outbox_->close();
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  // The session asks nothing more of the socket once it is closed.
  session_->connection_closed();
  retired_.push_back(std::move(session_));
  drop_retired_sessions();
  emit attached_changed(QString());
}

void DebugPort::drop_retired_sessions() {
  if (!core_.running() && core_.orphan_count() == 0) retired_.clear();
}

// A second editor hears why in answer to its first request, then is let go.
void DebugPort::refuse(QTcpSocket* socket) {
  auto frames = std::make_shared<DapFrameReader>();
  connect(socket, &QTcpSocket::readyRead, socket, [socket, frames] {
    const QByteArray bytes = socket->readAll();
    frames->feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::string body;
    const DapFrameReader::Result r = frames->next(&body);
    if (r == DapFrameReader::NEED_MORE) return;
    if (r == DapFrameReader::MESSAGE) {
      const std::string answer = corvane::dap_refusal(body, ALREADY_ATTACHED);
      socket->write(answer.data(), static_cast<qint64>(answer.size()));
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->disconnectFromHost();
  });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(REFUSAL_WAIT_MS, socket, [socket] { socket->abort(); });
}
