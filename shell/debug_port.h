// The window as a debug target: a Debug Adapter Protocol port on 127.0.0.1
// (never another interface) that an editor attaches to. One editor at a
// time; a second one is refused with an error response. The attached
// editor's session debugs the window's next run. Every local user reaches
// 127.0.0.1, so an editor must attach with the token this window made when
// it started (notebook servers do the same); without it, it is let go. Everything here lives on
// the main thread, as corvane-run's adapter does; the session reaches the
// script thread through its ScriptDebugger.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <vector>

#include "debugger/dap_framing.h"

class QTcpSocket;

namespace corvane {
class DapSession;
class WorkbenchCore;
class WorkbenchView;
}

class DebugPort : public QObject {
  Q_OBJECT
public:
  explicit DebugPort(corvane::WorkbenchCore& core, QObject* parent = nullptr);
  ~DebugPort() override;

  // Listens on 127.0.0.1:`port`; false with the reason (a port in use...).
  // An attached editor is let go first.
  bool listen(quint16 port, QString* why);
  void close();
  quint16 port() const { return server_.isListening() ? server_.serverPort() : 0; }
  // What an editor's attach configuration must carry as "token".
  const QString& token() const { return token_; }
  bool attached() const { return session_ != nullptr; }
  // The attached editor's session, which hears the run's start, end and log;
  // null when none is attached.
  corvane::WorkbenchView* session_view() const;
  // The folder of the script the window runs: the editor's stack frames name
  // files in it.
  void set_script_folder(const QString& folder);

signals:
  // An editor attached (`peer` is its address) or went away ("" then).
  void attached_changed(const QString& peer);
  // The attached editor has set its breakpoints: a run that waits for it may start.
  void editor_ready();
  // The run stopped in the editor's debugger (why), or goes on ("").
  void run_held(const QString& reason);

private:
  void accept_clients();
  void take(QTcpSocket* socket);
  void refuse(QTcpSocket* socket);
  void read_client();
  void client_gone();
  void drop_retired_sessions();

  corvane::WorkbenchCore& core_;
  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  std::shared_ptr<struct DapOutbox> outbox_;
  corvane::DapFrameReader frames_;
  std::unique_ptr<corvane::DapSession> session_;
  // Sessions of editors that went away. A run that took their debugger may
  // still call it, so each lives until no run is left.
  std::vector<std::unique_ptr<corvane::DapSession>> retired_;
  QString script_folder_;
  const QString token_;
};
